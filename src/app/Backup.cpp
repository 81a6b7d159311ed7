#include "app/Backup.h"

#include "notes/InboxEntry.h"
#include "settings/ConfigCoding.h"
#include "settings/ConfigPatcher.h"
#include "settings/Env.h"
#include "settings/IsoDate.h"
#include "settings/Log.h"
#include "settings/WritingStats.h"
#include "support/Files.h"
#include "support/Json.h"
#include "text/PersonalDictionary.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace tamblor {

namespace {

bool isPrivate(std::string_view name)
{
    return name == "inbox.json";
}

Files::Access accessOf(std::string_view name)
{
    return isPrivate(name) ? Files::Access::Private : Files::Access::Normal;
}

// While a restore writes, every file it may replace keeps a second name in the safety folder, so a
// failed restore can give the folder back the very files it had: the same inode, times and mode, so
// nothing that watches the folder (the settings reload among them) sees a change.
std::filesystem::path heldName(const std::filesystem::path& safety, std::string_view name)
{
    return safety / fmt::format(".{}.held", name);
}

// Undoes the writes of a failed restore: each file written goes back to its held original, or else
// to its safety copy; a file that is new goes away. Best effort: a file that can't be put back is
// logged, and its copy stays in the safety folder.
void putBack(const std::filesystem::path& folder,
    const std::filesystem::path& safety,
    const std::vector<std::string_view>& written,
    const std::vector<std::string_view>& copied,
    const std::vector<std::string_view>& held)
{
    for (const std::string_view name : written) {
        try {
            std::error_code renamed;
            if (std::ranges::find(held, name) != held.end()) {
                std::filesystem::rename(heldName(safety, name), folder / name, renamed);
                if (!renamed)
                    continue;
            }
            if (std::ranges::find(copied, name) != copied.end()) {
                Files::copy(safety / name, folder / name, accessOf(name));
            } else {
                std::filesystem::remove(folder / name);
            }
        } catch (const std::exception& failure) {
            Log::error(fmt::format("Couldn't put back {} after a failed restore: {}", name, failure.what()));
        }
    }
}

// A restore cut off by a crash may have left the temporary file of a safety copy, or a held name.
void removeTornSafetyCopies(const std::filesystem::path& backups)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(backups, error)) {
        if (!entry.path().filename().string().starts_with("before-import-") || !entry.is_directory(error))
            continue;
        for (const std::string_view name : Backup::fileNames) {
            Files::removeStaleTemporaries(entry.path() / name);
            std::filesystem::remove(heldName(entry.path(), name), error);
        }
    }
}

void check(const std::string& name, const std::string& text)
{
    if (name == "config.json")
        (void)ConfigCoding::decode(text);
    else if (name == "dictionary.json")
        (void)PersonalDictionary::decode(text);
    else if (name == "inbox.json")
        (void)InboxEntry::decodeList(text);
    else if (name == "stats.json")
        (void)WritingStats::decode(text);
}

// Puts the current value of section.key into the imported settings text. A section given as null reads
// as absent, so it becomes an object holding just that key.
std::string
keepValue(const std::string& text, const std::string& section, const std::string& key, const std::string& value)
{
    const auto document = parseJson(text);
    const auto found = document.find(section);
    if (found != document.end() && found->is_null())
        return ConfigPatcher::set({section}, nlohmann::ordered_json{{key, value}}, text);
    return ConfigPatcher::set({section, key}, value, text);
}

// An imported settings file must not choose which program runs or where dictated text is sent: the
// speech program and the local model server keep the values in force now.
std::string withProtectedSettings(const std::filesystem::path& folder, const std::string& imported)
{
    Config current;
    if (const auto text = Files::readIfPresent(folder / "config.json")) {
        try {
            current = ConfigCoding::decode(*text);
        } catch (const Error&) {
            // An unreadable current file counts as the built-in values.
        }
    }
    Config incoming;
    try {
        incoming = ConfigCoding::decode(imported);
    } catch (const Error&) {
        return imported; // the program cannot load it, so it cannot choose anything either
    }
    std::string result = imported;
    bool kept = false;
    if (incoming.transcription.whisperBinary != current.transcription.whisperBinary) {
        result = keepValue(result, "transcription", "whisperBinary", current.transcription.whisperBinary);
        kept = true;
    }
    if (incoming.cleanup.ollamaURL != current.cleanup.ollamaURL) {
        result = keepValue(result, "cleanup", "ollamaURL", current.cleanup.ollamaURL);
        kept = true;
    }
    if (kept)
        Log::info("Backup: kept the current transcription.whisperBinary and cleanup.ollamaURL; "
                  "a backup never changes them");
    return result;
}

} // namespace

Backup::BackupError::BackupError(Kind kind, std::string fileName, const std::string& description)
    : Error(description)
    , m_kind(kind)
    , m_fileName(std::move(fileName))
{
}

Backup::BackupError Backup::BackupError::unreadable(std::string fileName)
{
    const std::string description = "The " + fileName + " in this backup can't be read, so nothing was changed.";
    return BackupError(Kind::unreadable, std::move(fileName), description);
}

Backup::BackupError Backup::BackupError::notABackup()
{
    return BackupError(Kind::notABackup, {}, "This file isn't a Tamblor backup.");
}

Backup::BackupError Backup::BackupError::empty()
{
    return BackupError(Kind::empty, {}, "This backup doesn't contain any settings.");
}

Backup Backup::make(const std::filesystem::path& folder, std::string version, WallTime now)
{
    Backup backup;
    backup.app = "Tamblor";
    backup.version = std::move(version);
    backup.exportedAt = now;
    for (const std::string_view name : fileNames) {
        auto text = Files::readIfPresent(folder / name);
        if (text && Env::isUtf8(*text))
            backup.files[std::string(name)] = std::move(*text);
    }
    return backup;
}

std::string Backup::encoded() const
{
    const nlohmann::json document = {
        {"app", app},
        {"version", version},
        {"exportedAt", IsoDate::format(exportedAt)},
        {"files", files},
    };
    return document.dump(2) + "\n";
}

Backup Backup::read(std::string_view bytes)
{
    Backup backup;
    try {
        const auto document = parseJson(bytes);
        const JsonReader root(document);
        backup.app = root.at("app").string();
        backup.version = root.at("version").string();
        const auto exportedAt = IsoDate::parse(root.at("exportedAt").string());
        if (!exportedAt)
            throw BackupError::notABackup();
        backup.exportedAt = *exportedAt;
        for (auto& [name, text] : root.at("files").stringMap()) {
            if (std::ranges::find(fileNames, name) != fileNames.end())
                backup.files[name] = std::move(text);
        }
    } catch (const JsonError&) {
        throw BackupError::notABackup();
    }
    if (std::ranges::find(acceptedAppNames, backup.app) == acceptedAppNames.end())
        throw BackupError::notABackup();
    if (backup.files.empty())
        throw BackupError::empty();
    for (const auto& [name, text] : backup.files) {
        try {
            check(name, text);
        } catch (const std::exception&) {
            throw BackupError::unreadable(name);
        }
    }
    return backup;
}

void Backup::writeTo(const std::filesystem::path& file) const
{
    Files::writeAtomically(file, encoded(), Files::Access::Private);
    Files::removeStaleTemporaries(file); // an export of the same name cut off by a crash
}

std::int64_t Backup::noteCount() const
{
    const auto found = files.find("inbox.json");
    if (found == files.end())
        return 0;
    try {
        return static_cast<std::int64_t>(InboxEntry::decodeList(found->second).size());
    } catch (const std::exception&) {
        return 0;
    }
}

std::filesystem::path Backup::restore(const std::filesystem::path& folder, WallTime now, const Calendar& calendar) const
{
    std::vector<std::pair<std::string_view, std::string>> writes;
    for (const std::string_view name : fileNames) {
        const auto found = files.find(std::string(name));
        if (found != files.end())
            writes.emplace_back(
                name, name == "config.json" ? withProtectedSettings(folder, found->second) : found->second);
    }

    const auto local = calendar.localTime(now);
    if (!local)
        throw FileError("Couldn't name the safety folder for " + IsoDate::format(now));
    const auto safety = folder / "backups"
        / fmt::format("before-import-{:04}-{:02}-{:02}-{:02}{:02}{:02}", local->date.year, local->date.month,
            local->date.day, local->hour, local->minute, local->second);
    if (!Files::createDirectories(safety, Files::Access::Private))
        throw FileError("Couldn't create the folder " + safety.string() + ": " + std::strerror(errno));

    removeTornSafetyCopies(folder / "backups");
    // Each copy is written whole or not at all, and never over a copy that is already there.
    std::vector<std::string_view> copied;
    for (const std::string_view name : fileNames) {
        std::error_code error;
        if (std::filesystem::exists(folder / name, error)) {
            Files::copy(folder / name, safety / name, Files::Access::Private, Files::IfExists::Fail);
            copied.push_back(name);
        }
    }
    // Where the file system allows it, the files as they are keep a second name until the writes
    // are over (without one, a failed restore puts back the safety copy's bytes instead).
    std::vector<std::string_view> held;
    for (const std::string_view name : copied) {
        std::error_code error;
        std::filesystem::create_hard_link(folder / name, heldName(safety, name), error);
        if (!error)
            held.push_back(name);
    }
    const auto releaseHeld = [&] {
        for (const std::string_view name : held) {
            std::error_code error;
            std::filesystem::remove(heldName(safety, name), error);
        }
    };
    // All or nothing: when a write fails, the files written so far go back to what they were and
    // the ones that are new go away, so the folder is never left half restored.
    std::vector<std::string_view> written;
    try {
        for (const auto& [name, text] : writes) {
            Files::writeAtomically(folder / name, text, accessOf(name));
            written.push_back(name);
        }
    } catch (const std::exception&) {
        putBack(folder, safety, written, copied, held);
        releaseHeld();
        throw;
    }
    releaseHeld();
    return safety;
}

} // namespace tamblor
