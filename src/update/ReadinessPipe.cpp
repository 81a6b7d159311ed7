#include "update/ReadinessPipe.h"

#include "support/DescriptorWatcher.h"
#include "support/Files.h"
#include "support/ResumeOnce.h"
#include "support/WatchedChild.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {

std::shared_ptr<ReadinessPipe> ReadinessPipe::make()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw FileError(std::string("Couldn't make a pipe: ") + std::strerror(errno));
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return std::shared_ptr<ReadinessPipe>(new ReadinessPipe(ends[0], ends[1]));
}

ReadinessPipe::ReadinessPipe(int read, int write)
    : m_read(read)
    , m_write(write)
{
}

ReadinessPipe::~ReadinessPipe()
{
    ::close(m_read);
    closeChildEnd();
}

std::string ReadinessPipe::environmentEntry()
{
    return std::string(variable) + "=" + std::to_string(childFd);
}

void ReadinessPipe::closeChildEnd()
{
    if (m_write >= 0)
        ::close(m_write);
    m_write = -1;
}

Task<ReadinessPipe::Notice> ReadinessPipe::next(std::shared_ptr<ReadinessPipe> self,
    std::shared_ptr<WatchedChild> child,
    Scheduler& scheduler,
    Scheduler::Duration limit,
    CancellationToken stop)
{
    DescriptorWatcher& watcher = DescriptorWatcher::children();
    // Watched and unwatched on the watcher's thread, where the handlers run one at a time: a line
    // written before the child ended is read before its end is taken as one.
    auto watch = std::make_shared<DescriptorWatcher::Id>(0);
    auto arm = [&watcher, self, child, limit, stop, watch](const Resumer<Notice>& resumer) {
        resumer.resumeAfter(limit, Notice::timedOut);
        resumer.failOnCancel(stop);
        watcher.post([&watcher, self, watch, resumer] {
            *watch = watcher.watch(self->m_read, POLLIN, [&watcher, self, watch, resumer](short events) {
                if (const auto notice = self->readNotice(events)) {
                    resumer.resume(*notice);
                    watcher.unwatch(*watch);
                }
            });
        });
        if (child) {
            child->whenEnded([&watcher, self, resumer](const ChildEnd&) {
                watcher.post([self, resumer] { resumer.resume(self->readNotice(POLLIN).value_or(Notice::ended)); });
            });
        }
    };
    const Notice notice = co_await resumeOnce<Notice>(scheduler, std::move(arm));
    // The descriptor stays open (self) until the watch is gone.
    watcher.post([&watcher, watch, self] { watcher.unwatch(*watch); });
    co_return notice;
}

std::optional<ReadinessPipe::Notice> ReadinessPipe::readNotice(short events)
{
    const std::string_view expected = line.substr(0, line.size() - 1);
    char bytes[64];
    while (true) {
        const ssize_t count = ::read(m_read, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN && !(events & POLLNVAL))
            return std::nullopt; // nothing more yet
        if (count <= 0)
            return Notice::ended;
        for (const char byte : std::string_view(bytes, static_cast<std::size_t>(count))) {
            if (byte != '\n') {
                // A line longer than ours is another: passed over up to its end.
                if (m_heard.size() <= expected.size())
                    m_heard += byte;
                continue;
            }
            if (m_heard == expected)
                return Notice::ready;
            m_heard.clear();
        }
    }
}

int ReadinessPipe::takeNoticeEnd()
{
    const char* value = std::getenv(variable);
    int fd = -1;
    if (value) {
        const std::string_view text = value;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
        if (error != std::errc() || end != text.data() + text.size())
            fd = -1;
    }
    ::unsetenv(variable);
    struct stat status {};
    // Only a pipe: a stray variable must not make the program write into a file of the user's.
    if (fd <= STDERR_FILENO || ::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

void ReadinessPipe::notify(int noticeEnd)
{
    if (noticeEnd < 0)
        return;
    // The copy that waited may be gone, its end with it: the write then fails, and the SIGPIPE it
    // raises (which would end this program) is taken before the signal is let through again.
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t written = ::write(noticeEnd, line.data(), line.size());
    if (written < 0 && errno == EPIPE && !alreadyPending) {
        const timespec now{};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(noticeEnd);
}

} // namespace tamblor
