#pragma once

#include "platform/Calendar.h"
#include "support/Error.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tamblor {

// One backup of the user's setup: the settings file, the word list, the notes inbox and the writing
// statistics, each as its whole text. Keys, history, models and the log are never part of it.
struct Backup {
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr std::array<std::string_view, 4> fileNames
        = {"config.json", "dictionary.json", "inbox.json", "stats.json"};
    static constexpr std::array<std::string_view, 2> acceptedAppNames = {"Tamblor", "Corvela"};

    class BackupError final : public Error {
    public:
        enum class Kind { unreadable, notABackup, empty };

        static BackupError unreadable(std::string fileName);
        static BackupError notABackup();
        static BackupError empty();

        Kind kind() const { return m_kind; }
        const std::string& fileName() const { return m_fileName; }

    private:
        BackupError(Kind kind, std::string fileName, const std::string& description);
        Kind m_kind;
        std::string m_fileName;
    };

    std::string app;
    std::string version;
    WallTime exportedAt;
    std::map<std::string, std::string> files;

    bool operator==(const Backup&) const = default;

    // The four files of the folder that can be read as UTF-8 text; missing ones are left out.
    static Backup make(const std::filesystem::path& folder, std::string version, WallTime now);
    // The backup file: pretty-printed JSON with sorted keys, "exportedAt" to whole seconds in UTC.
    std::string encoded() const;
    // Saves encoded() as the user's backup file, private (0600) from its creation. Throws FileError.
    void writeTo(const std::filesystem::path& file) const;
    // Validates a backup file: the app name is accepted, unknown files are dropped, and every known
    // file decodes with its own reader. Throws BackupError.
    static Backup read(std::string_view bytes);
    // The number of entries of the carried inbox.json; 0 when it is absent or does not decode.
    std::int64_t noteCount() const;
    // Copies the folder's current files into backups/before-import-<local time>, each copy written
    // atomically (whole or absent; a copy that already exists fails the restore before anything is
    // written), then writes the carried files atomically. transcription.whisperBinary and
    // cleanup.ollamaURL keep their current values, also when the backup's section is null or missing.
    // Returns the safety folder. Throws FileError.
    std::filesystem::path restore(const std::filesystem::path& folder, WallTime now, const Calendar& calendar) const;
};

} // namespace tamblor
