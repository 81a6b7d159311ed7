/*
 * Condenses the state of the three settings files on disk into short texts, so that two moments
 * can be compared without reading what the files contain.
 */
#include "app/SettingsFiles.h"

#include "settings/Paths.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace tamblor {

SettingsFiles SettingsFiles::inSettingsFolder()
{
    return SettingsFiles{Paths::configDir()};
}

std::vector<std::string> SettingsFiles::fingerprint() const
{
    std::vector<std::string> texts;
    for (std::size_t index = 0; index < names.size(); ++index)
        texts.push_back(fingerprintOf(path(index)));
    return texts;
}

std::string SettingsFiles::fingerprintOf(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return "-";
    const long long nanoseconds = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
    // Device and inode tell a file swapped in by rename from the old one even when size and time
    // are equal.
    return fmt::format("{} {} {}:{}", static_cast<long long>(info.st_size), nanoseconds,
        static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino));
}

} // namespace tamblor
