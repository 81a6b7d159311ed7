#pragma once

#include <functional>
#include <memory>

namespace tamblor {

// A call on the main thread whenever a file descriptor is readable, for as long as the returned
// handle lives. The program uses the Qt main loop's notifier; tests call the callback themselves.
class ReadableWatch {
public:
    virtual ~ReadableWatch() = default;
};

using WatchReadable = std::function<std::unique_ptr<ReadableWatch>(int fd, std::function<void()> onReadable)>;

// The Qt main loop's notifier (needs the QCoreApplication).
std::unique_ptr<ReadableWatch> watchReadableInQt(int fd, std::function<void()> onReadable);

} // namespace tamblor
