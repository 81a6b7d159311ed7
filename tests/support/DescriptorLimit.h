#pragma once

#include <fcntl.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tamblor::testing {

// Lowers this process's limit on file descriptors while it lives: opening one more fails, and so
// does a poll() of more descriptors than the limit.
class DescriptorLimit final {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    // The limit under which exactly `count` more descriptors can be opened.
    static rlim_t leaving(int count)
    {
        int number = 0;
        for (int free = 0; free < count; ++number) {
            if (::fcntl(number, F_GETFD) < 0)
                ++free;
        }
        return static_cast<rlim_t>(number);
    }

private:
    rlimit m_saved{};
};

// Whether this process holds a pidfd of `pid`: the launch that started that child is over. A
// child may run, and say so, before the program that started it has its pidfd; a limit lowered
// then makes the launch fail instead.
inline bool holdsPidfdOf(int pid)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line == "Pid:\t" + std::to_string(pid))
                return true;
        }
    }
    return false;
}

} // namespace tamblor::testing
