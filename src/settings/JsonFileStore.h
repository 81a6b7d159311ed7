#pragma once

#include "support/Error.h"
#include "support/Files.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The file of a store that is read once when the store loads and rewritten whole after every change
// (history.json, stats.json). The rules every such store follows:
// - loading first removes the temporary files that a save cut off by a crash left beside the file;
// - a file that does not decode is copied aside as "<name>.unreadable.json" (logged), and it is never
//   overwritten while that copy could not be made (each save tries again): it is the only trace of the
//   user's data; a different copy kept from an earlier unreadable file first moves aside to
//   "<name>.unreadable-<time>.json", so the newer one never replaces it;
// - a save writes atomically and logs a failure instead of raising it (the data in memory stays);
// - deleting the data removes the file, its unreadable copy and any leftover temporary file.
// Main thread only.
class JsonFileStore final {
public:
    // The local time for the name of an older unreadable copy moved aside: "2026-03-01-091500".
    using TimeStamp = std::function<std::string()>;

    // storeName starts the log lines ("History: couldn't read history.json (...)"). Without a time
    // stamp, an older copy is named after its own modification time (UTC).
    JsonFileStore(std::filesystem::path file,
        std::string storeName,
        Files::Access access,
        TimeStamp timeStamp = nullptr);

    const std::filesystem::path& file() const { return m_file; }
    // "<name>.unreadable.json" beside the file.
    std::filesystem::path unreadableCopy() const;

    // The decoded file; nullopt when it is missing or cannot be read (silently), or when decode throws
    // an Error (after the copy was kept).
    template <typename T>
    std::optional<T> load(const std::function<T(std::string_view)>& decode)
    {
        const auto text = readFile();
        if (!text)
            return std::nullopt;
        try {
            return decode(*text);
        } catch (const Error& error) {
            m_unreadableReason = error.description();
            m_mayWrite = keepUnreadable(m_unreadableReason);
            return std::nullopt;
        }
    }

    // Writes the text that encode gives (it may throw Error). A failure is logged as
    // "Couldn't save <name>: <reason>"; false then.
    bool save(const std::function<std::string()>& encode);
    // Removes the file, its unreadable copy and leftover temporary files; failures are ignored.
    void remove();
    // True when the file or its unreadable copy exists.
    bool hasFiles() const;
    // Why the last save failed ("Couldn't write …: No space left on device"); none after a save
    // that wrote, and before the first save.
    const std::optional<std::string>& saveFailure() const { return m_saveFailure; }

private:
    std::optional<std::string> readFile();
    bool keepUnreadable(std::string_view reason);
    bool moveOlderCopyAside(std::string_view reason);

    std::filesystem::path m_file;
    std::string m_storeName;
    Files::Access m_access;
    TimeStamp m_timeStamp;
    // False while an unreadable file could not be copied aside: it is not overwritten then.
    bool m_mayWrite = true;
    std::string m_unreadableReason;
    std::optional<std::string> m_saveFailure;
};

} // namespace tamblor
