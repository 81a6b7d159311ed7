#include "support/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tamblor {
namespace {

// Static initialisation runs on the thread that starts the program, before main().
const std::thread::id mainThread = std::this_thread::get_id();

} // namespace

bool isMainThread()
{
    return std::this_thread::get_id() == mainThread;
}

void mainThreadContractBroken(const char* function, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: %s: called off the main thread, which it is only for\n", file, line, function);
    std::fflush(stderr);
    std::abort();
}

} // namespace tamblor
