#pragma once

#include "support/Error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class FileError final : public Error {
public:
    using Error::Error;
};

// File helpers shared by every store. Writes are atomic (a temporary file in the same folder,
// flushed, then renamed over the target), so readers and watchers see the old or the new file,
// never half of one.
namespace Files {

enum class Access {
    Normal, // 0644 (less the umask)
    Private, // 0600 from creation on: history, inbox, .env, backups, the log
};

// Throws FileError with the system's description on failure.
void writeAtomically(const std::filesystem::path& path, std::string_view data, Access access = Access::Normal);

// Reads the whole file. Throws FileError when it cannot be read.
std::string read(const std::filesystem::path& path);
// Reads the whole file; nullopt when it is missing or unreadable.
std::optional<std::string> readIfPresent(const std::filesystem::path& path);

// Creates the folder and any missing parents; new folders get 0700 when private.
// Returns false on failure (the caller's later write reports the problem).
bool createDirectories(const std::filesystem::path& path, Access access = Access::Normal);

// Appends to a file, creating it (with the given access) when missing. Throws FileError.
void append(const std::filesystem::path& path, std::string_view data, Access access = Access::Normal);

// Copies a file, creating the copy with the given access before the first byte. Throws FileError.
void copy(const std::filesystem::path& from, const std::filesystem::path& to, Access access = Access::Normal);

} // namespace Files
} // namespace tamblor
