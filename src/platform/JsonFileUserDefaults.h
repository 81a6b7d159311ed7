#pragma once

#include "platform/UserDefaults.h"
#include "support/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tamblor {

// The user defaults in one private JSON file (0600, its folder 0700): the app shell uses
// Paths::userDefaultsFile(). The file is read once at creation and rewritten atomically after each
// change on a queue of its own, so the main thread never waits for the disk; writes happen in
// order and a burst of changes is written once. A file that can't be read counts as empty, but is
// first copied to "<name>.unreadable.json" beside it (never over an earlier copy) so the next
// change doesn't destroy what it held.
class JsonFileUserDefaults final : public UserDefaults {
public:
    // Told, in one line, about an unreadable file and about failed writes (from the writer's
    // queue for those): the app shell logs it.
    using Report = std::function<void(const std::string& problem)>;

    explicit JsonFileUserDefaults(std::filesystem::path file, Report report = {});
    // Waits until the last change is on disk.
    ~JsonFileUserDefaults() override;

    std::optional<nlohmann::ordered_json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::ordered_json value) override;
    void removeValue(std::string_view key) override;

    const std::filesystem::path& file() const { return m_file; }
    // Blocks until every change made so far is on disk (or its write failed).
    void flush();

private:
    void save();
    void writePending();

    void keepUnreadable(const std::string& reason);

    std::filesystem::path m_file;
    Report m_report;
    nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
    std::mutex m_mutex;
    std::optional<std::string> m_pending; // the newest text not yet handed to the disk
    SerialQueue m_writer; // last: stopped first, while the members it uses still exist
};

} // namespace tamblor
