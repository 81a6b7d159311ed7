/*
 * Ties a callback to a QSocketNotifier held as a member, so destroying the handle also ends the
 * calls.
 */
#include "app/ReadableWatch.h"

#include <QSocketNotifier>

namespace tamblor {

namespace {

class QtReadableWatch final : public ReadableWatch {
public:
    QtReadableWatch(int fd, std::function<void()> onReadable)
        : m_notifier(fd, QSocketNotifier::Read)
    {
        // The notifier fires again as long as data waits, so onReadable has to read the descriptor
        // empty.
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier,
            [onReadable = std::move(onReadable)] { onReadable(); });
    }

private:
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<ReadableWatch> watchReadableInQt(int fd, std::function<void()> onReadable)
{
    return std::make_unique<QtReadableWatch>(fd, std::move(onReadable));
}

} // namespace tamblor
