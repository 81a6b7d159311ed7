#pragma once

#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tamblor::testing {

// A child process whose standard output the test reads line by line. It is killed when the test
// forgets it.
class TestChild final {
public:
    // environment: variables set (or replaced) for the child on top of this process's.
    explicit TestChild(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment = {})
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry(*variable);
            if (!environment.contains(entry.substr(0, entry.find('='))))
                variables.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }

    ~TestChild()
    {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    TestChild(const TestChild&) = delete;
    TestChild& operator=(const TestChild&) = delete;

    int pid() const { return m_pid; }

    // Waits (in real time: it is another process) for a line of output.
    std::optional<std::string> readLine(int timeoutMs = 20000)
    {
        std::string line;
        for (;;) {
            pollfd ready{m_out, POLLIN, 0};
            if (::poll(&ready, 1, timeoutMs) <= 0)
                return std::nullopt;
            char c = 0;
            if (::read(m_out, &c, 1) != 1)
                return std::nullopt;
            if (c == '\n')
                return line;
            line += c;
        }
    }

    // The exit status (128 + the signal for a killed process) once the process has ended within the
    // time limit.
    std::optional<int> waitForExit(int timeoutMs = 20000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return std::nullopt;
    }

    // Kills the process now and reaps it.
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_exited = true;
    }

    bool isRunning()
    {
        int status = 0;
        return !m_exited && ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_exited = false;
};

} // namespace tamblor::testing
