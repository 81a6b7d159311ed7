#include "platform/JsonFileUserDefaults.h"

#include "support/Files.h"
#include "support/Json.h"

namespace tamblor {

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
    , m_writer(nullptr, "tamblor.defaults")
{
    const auto text = Files::readIfPresent(m_file);
    if (!text)
        return;
    try {
        auto values = parseJson(*text);
        if (values.is_object())
            m_values = std::move(values);
    } catch (const JsonError&) {
        // An unreadable file counts as empty; the next change replaces it.
    }
}

JsonFileUserDefaults::~JsonFileUserDefaults()
{
    m_writer.shutdown();
}

std::optional<nlohmann::ordered_json> JsonFileUserDefaults::value(std::string_view key) const
{
    const auto found = m_values.find(std::string(key));
    if (found == m_values.end())
        return std::nullopt;
    return *found;
}

void JsonFileUserDefaults::setValue(std::string_view key, nlohmann::ordered_json value)
{
    const std::string name(key);
    const auto found = m_values.find(name);
    if (found != m_values.end() && *found == value)
        return;
    m_values[name] = std::move(value);
    save();
}

void JsonFileUserDefaults::removeValue(std::string_view key)
{
    if (m_values.erase(std::string(key)) > 0)
        save();
}

void JsonFileUserDefaults::flush()
{
    m_writer.waitForIdle();
}

void JsonFileUserDefaults::save()
{
    // Text that is not UTF-8 is written with U+FFFD in place of the bad bytes rather than failing.
    std::string text = m_values.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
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
        m_pending.reset();
    }
    try {
        Files::createDirectories(m_file.parent_path(), Files::Access::Private);
        Files::writeAtomically(m_file, text, Files::Access::Private);
    } catch (const FileError&) {
        // Nothing to tell at this layer: the values stay in memory and the next change tries again.
    }
}

} // namespace tamblor
