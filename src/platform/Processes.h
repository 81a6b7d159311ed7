#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamblor {

// What the program may learn about and do to other processes of its user.
class Processes {
public:
    // A process as the kernel knows it. The start time tells a process from a later one that got the
    // same id.
    struct Identity {
        int pid = 0;
        std::uint32_t uid = 0;
        std::string executable; // absolute path of its program file
        std::uint64_t startTime = 0; // in clock ticks since boot

        bool operator==(const Identity&) const = default;
    };

    virtual ~Processes() = default;

    virtual Identity self() const = 0;
    // Nothing when no such process runs (an exited child that was not reaped yet counts as gone).
    virtual std::optional<Identity> inspect(int pid) const = 0;
    // Ends the process at once (it cannot refuse). The caller checks first that it is the right one.
    virtual void forceQuit(int pid) = 0;
    // Whether anything of the process is left, even an ended main thread whose other threads are
    // still being torn down (it still holds its files then). Nothing is left once it is reaped.
    virtual bool isPresent(int pid) const { return inspect(pid).has_value(); }
};

} // namespace tamblor
