#pragma once

#include <fcntl.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tamblor::testing {

// A helper program run in the background for one test, ended by its own process id (SIGTERM)
// when the object goes.
class ChildProcess final {
public:
    explicit ChildProcess(std::vector<std::string> arguments, bool quiet = true)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (quiet) {
                // Into /dev/null, not closed: a closed descriptor would be handed to the next file or
                // socket the program opens, and its messages would land there.
                const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                if (nothing >= 0) {
                    ::dup2(nothing, STDOUT_FILENO);
                    ::dup2(nothing, STDERR_FILENO);
                }
            }
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    pid_t pid() const { return m_pid; }
    // Whether it is still running (reaps it when it ended).
    bool isRunning()
    {
        if (m_pid <= 0)
            return false;
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }

private:
    pid_t m_pid = -1;
};

} // namespace tamblor::testing
