// Saving and restoring the user's setup from the panel: real files in a private settings folder,
// scripted file panels and alerts, the virtual clock.
#include "app/AppTestSupport.h"

#include "app/BackupFlows.h"
#include "notes/Inbox.h"
#include "settings/IsoDate.h"
#include "settings/StatsStore.h"
#include "settings/Paths.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The notes carry only a date and a text. Their order matters, since the import test expects the
// first one at the front of the inbox.
const std::string threeNotes
    = R"([{"date":"2026-03-01T09:00:00Z","text":"first restored note"},{"date":"2026-03-01T10:00:00Z","text":"second"},
        {"date":"2026-03-01T11:00:00Z","text":"third"}])";
const std::string restoredStats = R"({"days":{"2026-03-01":{"words":42}}})";

// `files` must already be a JSON object in text form. Each value in it is a file's whole text as a
// JSON string, which is why callers escape the quotes or pass the text through
// nlohmann::json(...).dump().
std::string backupFile(const std::string& files)
{
    return R"({"app":"Tamblor","version":"1.0","exportedAt":"2026-03-02T14:05:09Z","files":)" + files + "}";
}

// Gives the permission bits alone. A path that can't be read gives 0, so a check for 0600 fails on
// a missing file.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Maps names to bytes for the regular files directly in the folder. Subfolders are skipped, so a
// copy kept under "backups" doesn't disturb a comparison of before and after, while a temporary
// file left beside the settings would show up as an extra entry.
std::map<std::string, std::string> folderFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = Files::read(entry.path());
    }
    return files;
}

struct ContentsCase {
    std::map<std::string, std::string> files;
    const char* described;
};

TEST(BackupFlowTexts, DescribeWhatABackupHoldsInTheirOrder)
{
    // The map sorts its keys, so the order in which the third case names its files is lost before
    // contents() sees them. An inbox that doesn't parse counts as 0 notes and is still listed.
    const ContentsCase cases[] = {
        {{{"config.json", "{}"}}, "settings"},
        {{{"inbox.json", threeNotes}}, "3 notes"},
        {{{"stats.json", "{}"}, {"inbox.json", "not json"}, {"dictionary.json", "{}"}, {"config.json", "{}"}},
            "settings, word list, 0 notes, writing stats"},
    };
    for (const ContentsCase& item : cases) {
        Backup backup;
        backup.files = item.files;
        EXPECT_EQ(BackupFlows::contents(backup), item.described);
    }
    const Calendar berlin("Europe/Berlin", Calendar::Weekday::Monday);
    // 23:30 UTC is already the next day in Berlin.
    EXPECT_EQ(
        BackupFlows::proposedName(berlin, *IsoDate::parse("2026-12-31T23:30:00Z")), "Tamblor backup 2027-01-01.json");
}

class BackupFlowsTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        // The files and the clock are set before start(), because the application is made from the
        // settings folder as it stands. With the first run settled no alert comes at start, so the
        // tests can count the alerts of the backup flows alone.
        settleFirstRun();
        Files::writeAtomically(configFile(), currentConfig);
        Files::writeAtomically(home.config / "stats.json", R"({"days":{"2026-02-01":{"words":7}}})");
        scheduler.setWallNow(*IsoDate::parse("2026-03-05T08:00:00Z"));
        start();
    }

    // Writes the backup and scripts it as the next file panel's choice, so it has to run before
    // importBackup(). The file lies outside home.config, where it can't change what folderFiles()
    // finds, and its name comes back in the log line of a successful import.
    std::filesystem::path offer(const std::string& bytes)
    {
        const auto file = home.root / "chosen backup.json";
        Files::writeAtomically(file, bytes);
        filePanels.script({file});
        return file;
    }

    // The export must carry these bytes unchanged, line breaks included. Its hotkey differs from
    // the left_control in the backups below, so the hotkey in force tells whether an import took
    // effect.
    const std::string currentConfig = "{\n  \"hotkey\": \"right_control\"\n}\n";
};

TEST_F(BackupFlowsTest, ExportWritesAPrivateFileNamedAfterTodayAndSaysSoOnThePill)
{
    const auto chosen = home.root / "exported.json";
    filePanels.script({chosen});
    app->partsForTests().panelActions.backups.exportBackup();
    // The panel's answer and the write come through posted work and worker threads, so the test
    // runs both until the file is there.
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(chosen); }));

    ASSERT_EQ(filePanels.shown.size(), 1u);
    const SavePanel& panel = std::get<SavePanel>(filePanels.shown[0]);
    EXPECT_EQ(panel.title, "Export Tamblor backup");
    EXPECT_EQ(panel.message, "Your settings, word list and notes in one file. Your API key is not included.");
    EXPECT_EQ(panel.proposedName, "Tamblor backup 2026-03-05.json");
    EXPECT_THAT(panel.extensions, ElementsAre("json"));

    EXPECT_EQ(modeOf(chosen), 0600u);
    const Backup written = Backup::read(Files::read(chosen));
    EXPECT_EQ(written.files.at("config.json"), currentConfig);
    EXPECT_EQ(written.exportedAt, *IsoDate::parse("2026-03-05T08:00:00Z"));
    EXPECT_EQ(log.containing("[INFO] Backup exported to exported.json").size(), 1u);
    EXPECT_EQ(pill.current(), "notice: Backup saved [checkmark.circle.fill]");
    // The notice lasts exactly 1600 ms on the virtual clock: still up after 1599 ms, gone one
    // millisecond later.
    scheduler.advance(1599ms);
    EXPECT_NE(pill.current(), "hidden");
    scheduler.advance(1ms);
    EXPECT_EQ(pill.current(), "hidden");
}

TEST_F(BackupFlowsTest, AnExportThatCantBeWrittenIsShownAndCancellingIsSilent)
{
    // The panels take their answers in order: the first export gets no file, as when the user
    // cancels, and the second gets a path in a folder that doesn't exist, so its write fails.
    filePanels.script({std::nullopt, home.root / "no such folder" / "b.json"});
    app->partsForTests().panelActions.backups.exportBackup();
    scheduler.runPending();
    EXPECT_THAT(alerts.messages(), IsEmpty());

    app->partsForTests().panelActions.backups.exportBackup();
    ASSERT_TRUE(runUntil([&] { return !alerts.messages().empty(); }));
    EXPECT_THAT(alerts.messages(), ElementsAre("Couldn't save the backup"));
    EXPECT_EQ(log.containing("[ERROR] Backup export failed: ").size(), 1u);
}

TEST_F(BackupFlowsTest, ImportRestoresAndPutsEveryFileInForceWithOneReload)
{
    // The inbox and the statistics are JSON inside JSON: dump() on a string adds the quotes and
    // escapes that make a whole file one value. There is no dictionary.json, so the confirmation
    // below lists no word list.
    offer(backupFile(R"({"config.json":"{\"hotkey\": \"left_control\"}","inbox.json":)"
        + nlohmann::json(threeNotes).dump() + R"(,"stats.json":)" + nlohmann::json(restoredStats).dump() + "}"));
    // Answers are button indexes: 0 is "Replace" and 1 is "Cancel", in the order checked below.
    alerts.script({0});
    // The start may have logged reloads of its own, so the test compares against the count at this
    // point.
    const std::size_t reloadsBefore = reloads();
    app->partsForTests().panelActions.backups.importBackup();
    // The pill is hidden until the notice of success, so its appearance marks the end of the
    // import. The checks that follow rely on that.
    ASSERT_TRUE(runUntil([&] { return !pill.current().starts_with("hidden"); }));

    const OpenPanel& panel = std::get<OpenPanel>(filePanels.shown.at(0));
    EXPECT_EQ(panel, (OpenPanel{"Import Tamblor backup", "Import", {"json"}}));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Replace your current setup with this backup?");
    EXPECT_THAT(alerts.shown()[0].informativeText, ::testing::HasSubstr(": settings, 3 notes, writing stats.\n\n"));
    EXPECT_THAT(alerts.shown()[0].informativeText,
        ::testing::EndsWith("Your current setup is copied to the \"backups\" folder in your settings folder first. "
                            "Your API key isn't part of a backup and stays as it is."));
    EXPECT_THAT(alerts.shown()[0].buttons, ElementsAre("Replace", "Cancel"));

    ASSERT_EQ(Inbox::shared().entries().size(), 3u);
    EXPECT_EQ(Inbox::shared().entries().front().text, "first restored note");
    EXPECT_EQ(StatsStore::shared().current, WritingStats::decode(restoredStats));
    EXPECT_EQ(app->settings().hotkey.name(), "left_control");
    EXPECT_EQ(reloads(), reloadsBefore + 1);
    // The folder's name goes on with the time of the import, so only its fixed beginning is
    // matched.
    EXPECT_EQ(
        log.containing("[INFO] Backup imported from chosen backup.json; previous setup kept in before-import-").size(),
        1u);
    EXPECT_EQ(pill.current(), "notice: Backup restored [checkmark.circle.fill]");
    scheduler.advance(1600ms);
    EXPECT_EQ(pill.current(), "hidden");

    // The watcher's events of the restore's own writes reload nothing more.
    fileEvents();
    // Five virtual seconds give a delayed reload time to run, so an unchanged count means that
    // none was waiting.
    scheduler.advance(5s);
    EXPECT_EQ(reloads(), reloadsBefore + 1);
}

TEST_F(BackupFlowsTest, AnImportThatFailsPartWayChangesNothingNotEvenAReload)
{
    // The inbox, the third file written, doesn't fit on the disk that's left: the settings file was
    // already replaced by then.
    std::string bigInbox = "[";
    // An entry with its comma takes 65 bytes, so 20000 of them make about 1.3 MB.
    for (int i = 0; i < 20000; ++i)
        bigInbox += std::string(i ? "," : "") + R"({"date":"2026-03-01T09:00:00Z","text":"a rather long note text"})";
    bigInbox += "]";
    offer(backupFile(R"({"config.json":"{\"hotkey\": \"left_control\"}","dictionary.json":)"
        + nlohmann::json(R"({"words":["Corvela"],"replacements":[],"snippets":[]})").dump() + R"(,"inbox.json":)"
        + nlohmann::json(bigInbox).dump() + "}"));
    alerts.script({0});
    // Lets the watcher deal with the events of the setup first. A reload still due from them would
    // otherwise be counted against the import.
    fileEvents();
    scheduler.advance(5s);
    const auto before = folderFiles(home.config);
    const auto fingerprint = app->settingsFilesFingerprint();
    const std::size_t reloadsBefore = reloads();
    {
        // The log has to keep growing, as the failure is logged while the limit holds, so the
        // limit is set 256 KiB above the log's present size. The small files fit below it and the
        // 1.3 MB inbox doesn't. The limit ends with the block.
        const FileSizeLimit limit(std::filesystem::file_size(Paths::logFile()) + 256 * 1024);
        app->partsForTests().panelActions.backups.importBackup();
        // The first alert is the confirmation, answered by the script; the second reports the
        // failure.
        ASSERT_TRUE(runUntil([&] { return alerts.shown().size() == 2; }));
    }
    EXPECT_EQ(alerts.shown()[1].message, "Couldn't import the backup");
    EXPECT_EQ(log.containing("[ERROR] Backup import failed: ").size(), 1u);

    EXPECT_EQ(folderFiles(home.config), before);
    EXPECT_EQ(app->settingsFilesFingerprint(), fingerprint) << "the very same files, not copies of them";
    fileEvents();
    scheduler.advance(5s);
    EXPECT_EQ(reloads(), reloadsBefore);
    EXPECT_EQ(app->settings().hotkey.name(), "right_control");
    EXPECT_EQ(pill.current(), "hidden");
}

// `bytes` is the complete file offered to the import, and `description` is the exact text expected
// in both the alert and the log.
struct RefusedCase {
    const char* name;
    std::string bytes;
    std::string description;
};

// Its name in the test list's lines.
void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedImports : public BackupFlowsTest, public ::testing::WithParamInterface<RefusedCase> {};

// No answer is scripted, and the one alert shown must be the error. A confirmation asked before
// the backup was checked would come first and fail the test. The absent "backups" folder shows
// that the refusal also comes before the copy of the current setup.
TEST_P(RefusedImports, AreShownBeforeAnyConfirmationAndChangeNothing)
{
    const auto before = folderFiles(home.config);
    offer(GetParam().bytes);
    app->partsForTests().panelActions.backups.importBackup();
    ASSERT_TRUE(runUntil([&] { return !alerts.messages().empty(); }));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Couldn't import the backup");
    EXPECT_EQ(alerts.shown()[0].informativeText, GetParam().description);
    EXPECT_EQ(log.containing("[ERROR] Backup import failed: " + GetParam().description).size(), 1u);
    EXPECT_EQ(folderFiles(home.config), before);
    EXPECT_FALSE(std::filesystem::exists(home.config / "backups"));
}

// The rows fail at different depths: a proper envelope whose note text is a number, JSON without
// the envelope, and an envelope with no files in it.
INSTANTIATE_TEST_SUITE_P(Table,
    RefusedImports,
    ::testing::Values(RefusedCase{"inboxThatDoesntDecode", backupFile(R"({"inbox.json":"[{\"text\": 5}]"})"),
                          Backup::BackupError::unreadable("inbox.json").what()},
        RefusedCase{"notABackup", R"({"something":"else"})", Backup::BackupError::notABackup().what()},
        RefusedCase{"empty", backupFile("{}"), Backup::BackupError::empty().what()}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(BackupFlowsTest, CancellingTheConfirmationLeavesEverythingAsItWas)
{
    const auto before = folderFiles(home.config);
    offer(backupFile(R"({"config.json":"{\"hotkey\": \"left_control\"}"})"));
    alerts.script({1});
    const std::size_t reloadsBefore = reloads();
    app->partsForTests().panelActions.backups.importBackup();
    ASSERT_TRUE(runUntil([&] { return !alerts.messages().empty(); }));
    // Runs what follows the Cancel answer. Without it the checks below could pass merely because
    // the import hadn't gone on yet.
    scheduler.runPending();
    EXPECT_THAT(alerts.shown()[0].informativeText, ::testing::HasSubstr(": settings.\n\n"));
    EXPECT_EQ(folderFiles(home.config), before);
    EXPECT_EQ(reloads(), reloadsBefore);
    EXPECT_EQ(app->settings().hotkey.name(), "right_control");
    EXPECT_EQ(pill.current(), "hidden");
}

} // namespace
