/*
 * Builds files whose whole content follows from a generation number, writes them through the
 * program's own stores and recognises them again. save and load share the builders: load finds a
 * number in what it read, builds that generation anew and, for all kinds but stats, compares the
 * two in full, so a cut or mixed file gives nullopt. Stats is judged by its count of days instead.
 * Builders and checks must therefore change together, and the fixed padding, date, calendar and
 * locale must be the same in the writing and the loading process.
 */
#include "StoreKinds.h"

#include "app/Backup.h"
#include "notes/Inbox.h"
#include "platform/JsonFileUserDefaults.h"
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
#include "support/VirtualScheduler.h"
#include "text/PersonalDictionary.h"

#include <fmt/format.h>

#include <charconv>

namespace tamblor::testing::StoreKinds {

namespace {

// 65536 bytes, so that the crash test's cut at 32 * 1024 falls inside the padding, before a
// generation that is written after it.
const std::string padding(64 * 1024, 'p');
const auto base = *IsoDate::parse("2026-03-02T10:00:00Z");
const Calendar utc("UTC", Calendar::Weekday::Monday);

// The number after a label at the start of a text: "generation 12 ..." gives 12.
std::optional<int> numberAfter(std::string_view text, std::string_view label)
{
    // A text without the label gives nullopt, and so does a label with no digits after it or a
    // number too large for int.
    if (!text.starts_with(label))
        return std::nullopt;
    text.remove_prefix(label.size());
    int value = 0;
    // Parsing stops at the first character that is no digit and ignores the rest, so callers must
    // still compare the whole text.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// Generation 3 ends in "generation": 3, a line break and the closing brace. ConfigPatcher has to
// keep this layout byte for byte when it changes the number, or load takes a whole file for a torn
// one.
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

// The generation is the first word. The 4000 others have 18 characters each, 72000 in all, which
// takes the place of the padding.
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

// The padding is a comment line, which EnvFile::set must leave as it is while it replaces the
// value below it.
std::string envText(int generation)
{
    return "# " + padding + "\nGENERATION=" + std::to_string(generation) + "\n";
}

// The inbox of the note-file kind keeps inbox.json under a file that stands where its folder should
// be, so every save writes only the note file (the crash must come in the middle of that write).
std::unique_ptr<Inbox> noteFileInbox(VirtualScheduler& scheduler, const std::filesystem::path& folder)
{
    const auto notFolder = folder / "not-a-folder";
    // Written only when absent: after the first save has made it, a later save has no other file
    // to write before the note.
    if (!std::filesystem::exists(notFolder))
        Files::writeAtomically(notFolder, "");
    // The time is set before the inbox is made, so it starts at the date of its entry and not at
    // the scheduler's own time.
    scheduler.setWallNow(base);
    return std::make_unique<Inbox>(scheduler, Inbox::Setup{notFolder / "inbox.json", utc, "en_GB"});
}

// Id and date are fixed, so load can build the same entry and render the same Markdown from the
// generation alone.
std::vector<InboxEntry> noteFileEntries(int generation)
{
    InboxEntry entry;
    entry.id = QUuid("{0e4f7a52-6a43-4b3e-9c55-2b1c7a0f3d11}");
    entry.date = base;
    entry.app = "Fixture";
    entry.text = fmt::format("generation {} {}", generation, padding);
    return {entry};
}

// An ordered_json keeps the order of insertion. Padding before generation is also the order in
// which save sets the values.
std::string defaultsText(int generation)
{
    nlohmann::ordered_json values;
    values["padding"] = padding;
    values["generation"] = generation;
    return values.dump(2) + "\n";
}

// The stamp is added in seconds: 1500 makes a restore at 10:25:00 on the base day. Two restores
// with one stamp would ask for the same safety folder name.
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
    // With no backups folder the error code keeps the iterator from throwing; the loop is then
    // empty and the answer true.
    std::error_code error;
    for (const auto& safety : std::filesystem::directory_iterator(folder / "backups", error)) {
        for (const auto& copy : std::filesystem::directory_iterator(safety.path())) {
            const std::string name = copy.path().filename().string();
            if (name.starts_with("."))
                continue; // a temporary file: the caller counts those
            const std::string text = Files::read(copy.path());
            // Copies may be of different generations, as each is checked by itself. A file of
            // another name counts as not whole.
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

// The names become part of the gtest names, so they may hold only letters, digits and underscores.
// A new kind needs a branch in fileOf, save and load: without one, save writes nothing and load
// treats it as a backup.
const std::vector<std::string>& names()
{
    static const std::vector<std::string> kinds
        = {"history", "stats", "env", "config", "dictionary", "backup", "notefile", "defaults"};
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
    if (kind == "notefile")
        return Inbox::noteFile();
    if (kind == "defaults")
        return folder / "defaults.json";
    return folder / "config.json"; // config; a restore writes it too
}

void save(const std::string& kind, const std::filesystem::path& folder, int generation, int stamp)
{
    const auto file = fileOf(kind, folder);
    if (kind == "history") {
        DictationHistory history(file);
        history.apply({100'000, false});
        // load takes the generation from the first entry, so the entry added last has to come
        // first in the history.
        history.add(fmt::format("generation {} {}", generation, padding), std::nullopt, "", "", base);
    } else if (kind == "stats") {
        StatsStore store(file);
        for (int day = 1; day <= 28; ++day) { // a month of other days fills the file
            for (int month = 1; month <= 12; ++month)
                store.current.days[fmt::format("2025-{:02}-{:02}", month, day)].dictations = 123456789;
        }
        // 28 days in 12 months are 336 entries, and this day makes the 337 that load expects.
        // Later saves set the same keys again, so the count stays.
        store.current.days["2026-03-02"].words = generation;
        store.current.days["2026-03-02"].seconds = 1e9;
        store.save();
    } else if (kind == "env") {
        // The file is made by the first save, of generation 0. In a killed child it exists
        // already, so the cut falls in EnvFile::set and not in this preparation.
        if (!std::filesystem::exists(file))
            Files::writeAtomically(file, envText(0), Files::Access::Private);
        EnvFile::set(file, "GENERATION", std::to_string(generation));
    } else if (kind == "config") {
        if (!std::filesystem::exists(file))
            Files::writeAtomically(file, configText(0));
        // The patcher is given no path, so folder must be the program's own settings folder;
        // elsewhere the file would stay at generation 0.
        ConfigPatcher::apply({{{"generation"}, generation}});
    } else if (kind == "dictionary") {
        dictionary(generation).save(file);
    } else if (kind == "backup") {
        // Both files stand before the restore, so that it has something to replace and to copy.
        if (!std::filesystem::exists(file)) {
            Files::writeAtomically(file, configText(0));
            dictionary(0).save(folder / "dictionary.json");
        }
        restore(folder, generation, stamp);
    } else if (kind == "notefile") {
        std::filesystem::create_directories(file.parent_path());
        VirtualScheduler scheduler;
        const auto inbox = noteFileInbox(scheduler, folder);
        // The entries come before the settings, because turning saveToFile on writes the note file
        // with what the inbox holds then.
        inbox->setEntries(noteFileEntries(generation));
        Config::InboxSettings settings;
        settings.saveToFile = true;
        inbox->setSettings(settings); // saves at once
    } else if (kind == "defaults") {
        JsonFileUserDefaults defaults(file);
        defaults.setValue("padding", padding);
        defaults.setValue("generation", generation);
        defaults.flush();
    }
}

std::optional<int> load(const std::string& kind, const std::filesystem::path& folder, int stamp)
{
    const auto file = fileOf(kind, folder);
    if (kind == "history") {
        const DictationHistory history(file);
        // An unreadable file set aside counts as torn, whatever the store holds now. The store is
        // opened first, so one that this load sets aside is seen too.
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
        // With an empty label the value itself must start with the number; a missing key becomes
        // "" and gives nullopt.
        const auto generation = numberAfter(env.key("GENERATION").value_or(""), "");
        if (!generation || Files::read(file) != envText(*generation))
            return std::nullopt;
        return generation;
    }
    // The program's load is run for what it does to the folder, and its result is dropped. The
    // bytes of the file then decide.
    if (kind == "config") {
        (void)Config::load();
        return configGeneration(Files::read(file));
    }
    if (kind == "dictionary")
        return dictionaryGeneration(PersonalDictionary::load(file));
    if (kind == "notefile") {
        VirtualScheduler scheduler;
        (void)noteFileInbox(scheduler, folder);
        const std::string text = Files::read(file);
        const auto at = text.find("generation ");
        if (at == std::string::npos)
            return std::nullopt;
        const auto generation = numberAfter(std::string_view(text).substr(at), "generation ");
        // Calendar and locale must be those given to the inbox in noteFileInbox, or the rendered
        // text would differ.
        if (!generation || text != Inbox::markdown(noteFileEntries(*generation), utc, "en_GB"))
            return std::nullopt;
        return generation;
    }
    if (kind == "defaults") {
        const JsonFileUserDefaults defaults(file);
        const auto value = defaults.value("generation");
        if (!value || !value->is_number_integer() || std::filesystem::exists(folder / "defaults.unreadable.json"))
            return std::nullopt;
        const int generation = value->get<int>();
        if (Files::read(file) != defaultsText(generation))
            return std::nullopt;
        return generation;
    }
    // backup: the files it writes are whole, every safety copy is whole, and the next restore
    // takes away what a cut-off one left.
    (void)Config::load();
    // The two files may differ in generation, as a kill between their writes can leave config.json
    // at 4 and dictionary.json at 3. The one of config.json is returned.
    const auto generation = configGeneration(Files::read(file));
    const auto words = dictionaryGeneration(PersonalDictionary::load(folder / "dictionary.json"));
    if (!generation || !words || !safetyCopiesAreWhole(folder))
        return std::nullopt;
    // Comes after the checks, since it writes both files anew and would hide a torn one.
    restore(folder, *generation, stamp);
    return generation;
}

} // namespace tamblor::testing::StoreKinds
