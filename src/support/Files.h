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
    Normal, // a new file gets 0644 (less the umask); a replaced file keeps the mode it had
    Private, // 0600 from creation on, whatever the file had before: history, inbox, .env, backups, the log
};

// What an atomic write does when the target already exists.
enum class IfExists {
    Replace,
    Fail, // throws FileError (EEXIST) and leaves the existing file alone
};

// Writes through a temporary file ".<name>.tmp-XXXXXXXXXX" beside the target, which the write holds
// locked until it is renamed into place. Throws FileError with the system's description on failure;
// a failed write leaves no temporary file.
void writeAtomically(const std::filesystem::path& path,
    std::string_view data,
    Access access = Access::Normal,
    IfExists ifExists = IfExists::Replace);

// Removes what writes of `path` left behind when their process died mid-write: the temporary files
// of exactly that name pattern beside it that are regular files of this user and that no write in
// progress holds (in this process or any other). Nothing else is ever touched. Never fails; returns
// how many were removed. Stores call it when they load and when they delete their data.
std::size_t removeStaleTemporaries(const std::filesystem::path& path);

// The file that a link points to (followed to the end), or the path itself when it is no link or the
// link leads nowhere.
std::filesystem::path followLinks(const std::filesystem::path& path);

// Reads the whole file. Throws FileError when it cannot be read.
std::string read(const std::filesystem::path& path);
// Reads the whole file; nullopt when it is missing or unreadable.
std::optional<std::string> readIfPresent(const std::filesystem::path& path);

// Creates the folder and any missing parents; new folders get 0700 when private.
// Returns false on failure (the caller's later write reports the problem).
bool createDirectories(const std::filesystem::path& path, Access access = Access::Normal);

// Appends to a file, creating it when missing. A private file is 0600 afterwards even when it existed
// with a looser mode. With `ownLine`, a file whose last byte is not a line feed (a line cut off by a
// crash) gets one first, so the data starts a line of its own. Throws FileError.
void append(const std::filesystem::path& path,
    std::string_view data,
    Access access = Access::Normal,
    bool ownLine = false);

// Copies a file atomically (as writeAtomically), the copy private from creation when asked.
// Throws FileError.
void copy(const std::filesystem::path& from,
    const std::filesystem::path& to,
    Access access = Access::Normal,
    IfExists ifExists = IfExists::Replace);

} // namespace Files
} // namespace tamblor
