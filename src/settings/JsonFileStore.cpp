/*
 * Loads and saves one file so that text which failed to decode is not overwritten before it has
 * been copied. m_mayWrite carries this rule from load() to save(): readFile() sets it, a failed
 * decode replaces it with the result of keepUnreadable(), and save() tries the copy again while it
 * is false. keepUnreadable() first lets moveOlderCopyAside() clear the place of an earlier,
 * different copy.
 */
#include "settings/JsonFileStore.h"

#include "settings/Log.h"
#include "support/MainThread.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <system_error>

namespace tamblor {

JsonFileStore::JsonFileStore(std::filesystem::path file,
    std::string storeName,
    Files::Access access,
    TimeStamp timeStamp)
    : m_file(std::move(file))
    , m_storeName(std::move(storeName))
    , m_access(access)
    , m_timeStamp(std::move(timeStamp))
{
}

std::filesystem::path JsonFileStore::unreadableCopy() const
{
    return m_file.parent_path() / (m_file.stem().string() + ".unreadable.json");
}

std::optional<std::string> JsonFileStore::readFile()
{
    m_mayWrite = true;
    Files::removeStaleTemporaries(m_file);
    return Files::readIfPresent(m_file);
}

bool JsonFileStore::moveOlderCopyAside(std::string_view reason)
{
    const auto copy = unreadableCopy();
    std::error_code error;
    // symlink_status doesn't follow links, so a link here isn't taken for a regular file even when
    // it points to one.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(copy, error)))
        return true; // nothing there, or something that isn't ours to move: the copy will say so
    const auto older = Files::readIfPresent(copy);
    // If either file can't be read, the two count as different and the older copy is moved.
    if (older && older == Files::readIfPresent(m_file))
        return true; // the same text kept before: it is simply kept again
    std::string stamp;
    if (m_timeStamp) {
        stamp = m_timeStamp();
    } else {
        const auto modified = std::filesystem::last_write_time(copy, error);
        const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(
            std::filesystem::file_time_type::clock::to_sys(modified));
        // error holds the result of last_write_time here; a time that couldn't be read gives the
        // stamp "older".
        stamp = error ? std::string("older") : fmt::format("{:%Y-%m-%d-%H%M%S}", seconds);
    }
    const std::string stem = copy.stem().string(); // "inbox.unreadable"
    std::filesystem::path aside;
    // Tries "inbox.unreadable-2026-03-01-091500.json", then the same name ending in "-2", "-3" and
    // so on until one is free, because rename would replace an existing file.
    for (int attempt = 1;; ++attempt) {
        const std::string suffix = attempt == 1 ? std::string() : fmt::format("-{}", attempt);
        aside = copy.parent_path() / (stem + "-" + stamp + suffix + ".json");
        if (!std::filesystem::exists(std::filesystem::symlink_status(aside, error)))
            break;
    }
    std::filesystem::rename(copy, aside, error);
    if (error) {
        Log::error(fmt::format("{}: couldn't read {} ({}) nor move the older copy {} aside ({}); it is left as it is",
            m_storeName, m_file.filename().string(), reason, copy.filename().string(), error.message()));
        return false;
    }
    Log::info(fmt::format(
        "{}: moved the older copy {} to {}", m_storeName, copy.filename().string(), aside.filename().string()));
    return true;
}

bool JsonFileStore::keepUnreadable(std::string_view reason)
{
    // Stopping here keeps the older copy: going on would delete it to make room for the new one.
    if (!moveOlderCopyAside(reason))
        return false;
    const auto copy = unreadableCopy();
    std::error_code ignored;
    // What still stands here is the same text or not a regular file. A failed removal is ignored,
    // and the copy below decides the outcome.
    std::filesystem::remove(copy, ignored);
    try {
        Files::copy(m_file, copy, m_access);
    } catch (const Error& error) {
        Log::error(fmt::format("{}: couldn't read {} ({}) nor keep a copy of it ({}); it is left as it is", m_storeName,
            m_file.filename().string(), reason, error.description()));
        return false;
    }
    Log::error(fmt::format("{}: couldn't read {} ({}); kept a copy as {}", m_storeName, m_file.filename().string(),
        reason, copy.filename().string()));
    return true;
}

bool JsonFileStore::save(const std::function<std::string()>& encode)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_mayWrite) {
        // Try the copy again: the unreadable file may be copied now, or may be gone.
        std::error_code error;
        // When the file is gone there is nothing to protect, and the copy isn't attempted.
        // Otherwise the copy must succeed, logged with the reason remembered from the failed load.
        m_mayWrite = !std::filesystem::exists(std::filesystem::symlink_status(m_file, error))
            || keepUnreadable(m_unreadableReason);
    }
    if (!m_mayWrite) {
        m_saveFailure = "the unreadable file could not be copied aside first";
        Log::error(fmt::format("Couldn't save {}: {}", m_file.filename().string(), *m_saveFailure));
        return false;
    }
    try {
        Files::createDirectories(m_file.parent_path());
        // encode() finishes before the writing starts, so an Error it throws leaves the old file
        // as it was and is reported like a failed write. Exceptions of other types pass through to
        // the caller.
        Files::writeAtomically(m_file, encode(), m_access);
    } catch (const Error& error) {
        m_saveFailure = error.description();
        Log::error(fmt::format("Couldn't save {}: {}", m_file.filename().string(), *m_saveFailure));
        return false;
    }
    // m_saveFailure still holds the earlier failure at this point, so the recovery is logged once,
    // before the reset.
    if (m_saveFailure)
        Log::info(fmt::format("{}: {} saved after the earlier failures", m_storeName, m_file.filename().string()));
    m_saveFailure.reset();
    return true;
}

void JsonFileStore::remove()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::error_code ignored;
    std::filesystem::remove(m_file, ignored);
    std::filesystem::remove(unreadableCopy(), ignored);
    Files::removeStaleTemporaries(m_file);
    // The stored data is given up here, so an earlier failed copy no longer holds back save().
    m_mayWrite = true;
    m_saveFailure.reset();
}

bool JsonFileStore::hasFiles() const
{
    std::error_code ignored;
    return std::filesystem::exists(m_file, ignored) || std::filesystem::exists(unreadableCopy(), ignored);
}

} // namespace tamblor
