/*
 * Holds the settings as one JSON object in memory and mirrors it to a file. Reads and changes stay
 * on the main thread; a change turns the whole object into text there and leaves it in m_pending,
 * which the writer's task picks up and saves. Only that text crosses threads, under m_mutex, so
 * m_values needs no lock.
 */
#include "platform/JsonFileUserDefaults.h"

#include "support/Files.h"
#include "support/Json.h"
#include "support/MainThread.h"

namespace tamblor {

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file, Report report)
    : m_file(std::move(file))
    , m_report(std::move(report))
    , m_writer(nullptr, "tamblor.defaults")
{
    Files::removeStaleTemporaries(m_file); // left by a write cut off by a crash
    const auto text = Files::readIfPresent(m_file);
    if (!text)
        return;
    try {
        auto values = parseJson(*text);
        if (values.is_object()) {
            m_values = std::move(values);
            return;
        }
        // Valid JSON such as [1, 2] lands here too, because the lookups by key need an object.
        keepUnreadable("not a JSON object");
    } catch (const JsonError& error) {
        keepUnreadable(error.what());
    }
}

// Copies the file aside, "settings.json" to "settings.unreadable.json", before a later save
// replaces it. An earlier copy is not overwritten; a failed copy only changes the report's
// wording.
void JsonFileUserDefaults::keepUnreadable(const std::string& reason)
{
    const auto copy = m_file.parent_path() / (m_file.stem().string() + ".unreadable.json");
    std::string kept;
    try {
        Files::copy(m_file, copy, Files::Access::Private, Files::IfExists::Fail);
        kept = "kept as " + copy.filename().string();
    } catch (const FileError& error) {
        kept = "not copied aside (" + std::string(error.what()) + ")";
    }
    if (m_report)
        m_report(m_file.filename().string() + " unreadable (" + reason + "); starting empty, " + kept);
}

JsonFileUserDefaults::~JsonFileUserDefaults()
{
    // A queued task uses this object's members, so the writer is shut down while they still exist.
    m_writer.shutdown();
}

std::optional<nlohmann::ordered_json> JsonFileUserDefaults::value(std::string_view key) const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto found = m_values.find(std::string(key));
    if (found == m_values.end())
        return std::nullopt;
    return *found;
}

void JsonFileUserDefaults::setValue(std::string_view key, nlohmann::ordered_json value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::string name(key);
    const auto found = m_values.find(name);
    // Setting an equal value causes no write.
    if (found != m_values.end() && *found == value)
        return;
    m_values[name] = std::move(value);
    save();
}

void JsonFileUserDefaults::removeValue(std::string_view key)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_values.erase(std::string(key)) > 0)
        save();
}

// Returns once the writer is idle; a failed write shows only in the report, not here.
void JsonFileUserDefaults::flush()
{
    m_writer.waitForIdle();
}

// Merges bursts: if three changes come before the task runs, the first queues it, the others
// replace the text, and one write saves the last state.
void JsonFileUserDefaults::save()
{
    // Text that is not UTF-8 is written with U+FFFD in place of the bad bytes rather than failing.
    std::string text = m_values.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        // Checked under the same lock as the replacement: if the task has already taken its text,
        // the slot is empty and a new task gets queued.
        queued = m_pending.has_value();
        m_pending = std::move(text);
    }
    if (!queued)
        m_writer.execute([this] { writePending(); });
}

void JsonFileUserDefaults::writePending()
{
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending)
            return;
        text = std::move(*m_pending);
        // A moved-from optional still holds a value, so without the reset save() would think a
        // task was queued and never start another.
        m_pending.reset();
    }
    // Runs outside the lock, so a slow disk doesn't hold up save(). The report is called on the
    // writer's thread here.
    try {
        Files::createDirectories(m_file.parent_path(), Files::Access::Private);
        Files::writeAtomically(m_file, text, Files::Access::Private);
    } catch (const FileError& error) {
        // The values stay in memory and the next change tries again.
        if (m_report)
            m_report("Couldn't save " + m_file.filename().string() + ": " + error.what());
    }
}

} // namespace tamblor
