/*
 * Builds a process's identity from the text files and the exe link under /proc. inspect() reads
 * them and hands them to small parsers that return an empty optional on text they can't use, which
 * makes the whole identity empty. self() goes through inspect() as well, while isPresent() needs
 * only the stat file.
 */
#include "platform/linux/ProcFsProcesses.h"

#include "support/Files.h"

#include <charconv>
#include <csignal>
#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace tamblor {

namespace {

std::string executableOf(const std::filesystem::path& link)
{
    std::error_code error;
    // If the link can't be read, the path is empty and the error goes no further, so an identity
    // may have an empty program.
    std::string path = std::filesystem::read_symlink(link, error).string();
    // A program replaced on disk (an upgrade) still runs; the link then ends in " (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces and ")".
std::optional<std::pair<char, std::uint64_t>> stateAndStartTime(std::string_view stat)
{
    // Searching from the end finds the parenthesis that closes the command name: in "42 (a) b) S
    // 1" it is the one before " S". Adding 2 skips it and the space, so `rest` starts at the
    // state.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size())
        return std::nullopt;
    std::string_view rest = stat.substr(close + 2);
    const char state = rest.front();
    // Field 3 is the state; the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(space + 1);
    }
    std::uint64_t start = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
    if (error != std::errc())
        return std::nullopt;
    return std::pair{state, start};
}

std::optional<std::uint32_t> realUidOf(std::string_view status)
{
    // The leading newline ties the match to the start of a line. The first number after it is the
    // real uid: "Uid:\t1000\t0" gives 1000. from_chars doesn't skip blanks, hence the loop below.
    const std::size_t at = status.find("\nUid:");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = status.substr(at + 5);
    while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' '))
        rest.remove_prefix(1);
    std::uint32_t uid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
    if (error != std::errc())
        return std::nullopt;
    return uid;
}

} // namespace

Processes::Identity ProcFsProcesses::self() const
{
    if (auto identity = inspect(static_cast<int>(::getpid())))
        return *identity;
    // A start time of 0 marks this fallback, used when /proc gave no usable answer about
    // ourselves.
    return Identity{
        static_cast<int>(::getpid()), static_cast<std::uint32_t>(::getuid()), executableOf("/proc/self/exe"), 0};
}

std::optional<Processes::Identity> ProcFsProcesses::inspect(int pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const std::filesystem::path folder = std::filesystem::path("/proc") / std::to_string(pid);
    const auto stat = Files::readIfPresent(folder / "stat");
    const auto status = Files::readIfPresent(folder / "status");
    // The process can end between the two reads, so either file may be missing even if the other
    // was read.
    if (!stat || !status)
        return std::nullopt;
    const auto fields = stateAndStartTime(*stat);
    const auto uid = realUidOf(*status);
    // A zombie (Z) or dead (X) process has no identity, although isPresent() still counts a zombie
    // as present until its parent collects it.
    if (!fields || !uid || fields->first == 'Z' || fields->first == 'X')
        return std::nullopt;
    return Identity{pid, *uid, executableOf(folder / "exe"), fields->second};
}

bool ProcFsProcesses::isPresent(int pid) const
{
    if (pid <= 0)
        return false;
    const auto stat = Files::readIfPresent(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
    const auto fields = stat ? stateAndStartTime(*stat) : std::nullopt;
    return fields && fields->first != 'X';
}

void ProcFsProcesses::forceQuit(int pid)
{
    // kill() takes 0 and negative numbers as process groups or, for -1, every process it may
    // signal, so only positive pids pass. Our own pid is ignored.
    if (pid > 0 && pid != static_cast<int>(::getpid()))
        ::kill(pid, SIGKILL);
}

} // namespace tamblor
