#include "StoreKinds.h"

#include "app/Backup.h"
#include "platform/sim/MemorySecretStore.h"
#include "settings/Config.h"
#include "settings/ConfigPatcher.h"
#include "settings/DictationHistory.h"
#include "settings/Env.h"
#include "settings/EnvFile.h"
#include "settings/IsoDate.h"
#include "settings/KeyStore.h"
#include "settings/StatsStore.h"
#include "support/Files.h"
#include "text/PersonalDictionary.h"

#include <fmt/format.h>

#include <charconv>

namespace tamblor::testing::StoreKinds {

namespace {

const std::string padding(64 * 1024, 'p');
const auto base = *IsoDate::parse("2026-03-02T10:00:00Z");
const Calendar utc("UTC", Calendar::Weekday::Monday);

// The number after a label at the start of a text: "generation 12 ..." gives 12.
std::optional<int> numberAfter(std::string_view text, std::string_view label)
{
    if (!text.starts_with(label))
        return std::nullopt;
    text.remove_prefix(label.size());
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::string configText(int generation)
{
    return fmt::format("{{\n  \"padding\": \"{}\",\n  \"generation\": {}\n}}\n", padding, generation);
}

// The generation of a settings text, when it is exactly one that was written.
std::optional<int> configGeneration(const std::string& text)
{
    const auto at = text.rfind("\"generation\": ");
    if (at == std::string::npos)
        return std::nullopt;
    const auto generation = numberAfter(std::string_view(text).substr(at), "\"generation\": ");
    if (!generation || text != configText(*generation))
        return std::nullopt;
    return generation;
}

PersonalDictionary dictionary(int generation)
{
    PersonalDictionary words;
    words.words.push_back(fmt::format("generation-{}", generation));
    for (int i = 0; i < 4000; ++i)
        words.words.push_back(fmt::format("padding-word-{:05}", i));
    return words;
}

std::optional<int> dictionaryGeneration(const PersonalDictionary& words)
{
    if (words.words.empty())
        return std::nullopt;
    const auto generation = numberAfter(words.words.front(), "generation-");
    if (!generation || words != dictionary(*generation))
        return std::nullopt;
    return generation;
}

std::string envText(int generation)
{
    return "# " + padding + "\nGENERATION=" + std::to_string(generation) + "\n";
}

void restore(const std::filesystem::path& folder, int generation, int stamp)
{
    Backup backup;
    backup.app = "Tamblor";
    backup.files = {{"config.json", configText(generation)}, {"dictionary.json", dictionary(generation).encoded()}};
    (void)backup.restore(folder, base + std::chrono::seconds(stamp), utc);
}

// Every safety copy is exactly a settings file or word list that was written.
bool safetyCopiesAreWhole(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& safety : std::filesystem::directory_iterator(folder / "backups", error)) {
        for (const auto& copy : std::filesystem::directory_iterator(safety.path())) {
            const std::string name = copy.path().filename().string();
            if (name.starts_with("."))
                continue; // a temporary file: the caller counts those
            const std::string text = Files::read(copy.path());
            const bool whole = name == "config.json"
                ? configGeneration(text).has_value()
                : name == "dictionary.json" && dictionaryGeneration(PersonalDictionary::decode(text)).has_value();
            if (!whole)
                return false;
        }
    }
    return true;
}

} // namespace

const std::vector<std::string>& names()
{
    static const std::vector<std::string> kinds = {"history", "stats", "env", "config", "dictionary", "backup"};
    return kinds;
}

std::filesystem::path fileOf(const std::string& kind, const std::filesystem::path& folder)
{
    if (kind == "history")
        return folder / "history.json";
    if (kind == "stats")
        return folder / "stats.json";
    if (kind == "env")
        return folder / ".env";
    if (kind == "dictionary")
        return folder / "dictionary.json";
    return folder / "config.json"; // config; a restore writes it too
}

void save(const std::string& kind, const std::filesystem::path& folder, int generation, int stamp)
{
    const auto file = fileOf(kind, folder);
    if (kind == "history") {
        DictationHistory history(file);
        history.apply({100'000, false});
        history.add(fmt::format("generation {} {}", generation, padding), std::nullopt, "", "", base);
    } else if (kind == "stats") {
        StatsStore store(file);
        for (int day = 1; day <= 28; ++day) { // a month of other days fills the file
            for (int month = 1; month <= 12; ++month)
                store.current.days[fmt::format("2025-{:02}-{:02}", month, day)].dictations = 123456789;
        }
        store.current.days["2026-03-02"].words = generation;
        store.current.days["2026-03-02"].seconds = 1e9;
        store.save();
    } else if (kind == "env") {
        if (!std::filesystem::exists(file))
            Files::writeAtomically(file, envText(0), Files::Access::Private);
        EnvFile::set(file, "GENERATION", std::to_string(generation));
    } else if (kind == "config") {
        if (!std::filesystem::exists(file))
            Files::writeAtomically(file, configText(0));
        ConfigPatcher::apply({{{"generation"}, generation}});
    } else if (kind == "dictionary") {
        dictionary(generation).save(file);
    } else if (kind == "backup") {
        if (!std::filesystem::exists(file)) {
            Files::writeAtomically(file, configText(0));
            dictionary(0).save(folder / "dictionary.json");
        }
        restore(folder, generation, stamp);
    }
}

std::optional<int> load(const std::string& kind, const std::filesystem::path& folder, int stamp)
{
    const auto file = fileOf(kind, folder);
    if (kind == "history") {
        const DictationHistory history(file);
        if (std::filesystem::exists(folder / "history.unreadable.json") || history.entries().empty())
            return std::nullopt;
        const std::string& text = history.entries().front().text;
        const auto generation = numberAfter(text, "generation ");
        if (!generation || text != fmt::format("generation {} {}", *generation, padding))
            return std::nullopt;
        return generation;
    }
    if (kind == "stats") {
        const StatsStore store(file);
        if (std::filesystem::exists(folder / "stats.unreadable.json") || store.current.days.size() != 337)
            return std::nullopt;
        return static_cast<int>(store.current.days.at("2026-03-02").words);
    }
    if (kind == "env") {
        MemorySecretStore secrets;
        KeyStore keys(secrets, file);
        const Env env = Env::load(keys);
        const auto generation = numberAfter(env.key("GENERATION").value_or(""), "");
        if (!generation || Files::read(file) != envText(*generation))
            return std::nullopt;
        return generation;
    }
    if (kind == "config") {
        (void)Config::load();
        return configGeneration(Files::read(file));
    }
    if (kind == "dictionary")
        return dictionaryGeneration(PersonalDictionary::load(file));
    // backup: the files it writes are whole, every safety copy is whole, and the next restore
    // takes away what a cut-off one left.
    (void)Config::load();
    const auto generation = configGeneration(Files::read(file));
    const auto words = dictionaryGeneration(PersonalDictionary::load(folder / "dictionary.json"));
    if (!generation || !words || !safetyCopiesAreWhole(folder))
        return std::nullopt;
    restore(folder, *generation, stamp);
    return generation;
}

} // namespace tamblor::testing::StoreKinds
