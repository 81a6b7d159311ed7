/*
 * Holds one process-wide TextDesktop behind a mutex; install and installed copy the whole struct
 * under that lock, so a reader never sees a half-replaced set.
 */
#include "text/TextDesktop.h"

#include <mutex>

namespace tamblor {
namespace {

std::mutex& desktopMutex()
{
    static std::mutex mutex;
    return mutex;
}

TextDesktop& desktopSlot()
{
    static TextDesktop desktop;
    return desktop;
}

} // namespace

void TextDesktop::install(const TextDesktop& desktop)
{
    std::lock_guard lock(desktopMutex());
    desktopSlot() = desktop;
}

TextDesktop TextDesktop::installed()
{
    std::lock_guard lock(desktopMutex());
    return desktopSlot();
}

} // namespace tamblor
