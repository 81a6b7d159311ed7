/*
 * Makes backups from real files, encodes them, reads them back and restores them, without the
 * application around them. A backup maps file names to file texts: make() gathers them from a
 * folder, encoded() and read() turn them into JSON and back, and restore() writes them into a
 * target folder after copying the setup found there to a folder named after the time. The times
 * are fixed, so the tests can spell out that folder's name. To make a write fail part way, a test
 * caps the file size for the length of a block and checks the folder afterwards.
 */
#include "app/Backup.h"
#include "settings/ConfigCoding.h"
#include "settings/IsoDate.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <sys/stat.h>

namespace tamblor {
namespace {

using testing::LogLines;
using testing::TestHome;
using Kind = Backup::BackupError::Kind;

// In Berlin, an hour ahead of UTC in early March, this is 15:05:09, so a restore at this time
// keeps the old setup in before-import-2026-03-02-150509. A second restore into the same target
// needs another time.
const auto exportTime = *IsoDate::parse("2026-03-02T14:05:09Z");
const Calendar berlin("Europe/Berlin", Calendar::Weekday::Monday);

const std::string configText = "{\n  \"hotkey\": \"left_option\"\n}\n";
const std::string dictionaryText = R"({"words":["Tamblor"],"replacements":[],"snippets":[]})";
// The second entry has a kind but no text. It still decodes and counts, so noteCount() gives 2.
const std::string inboxText =
    R"([{"id":"0E4F7A52-6A43-4B3E-9C55-2B1C7A0F3D11","date":"2026-03-01T09:00:00Z","text":"a note","pinned":true},
        {"date":"2026-03-01T10:00:00Z","kind":"caught"}])";
const std::string statsText = R"({"days":{"2026-03-01":{"words":3}}})";

// A missing file gives 0, so no check for a private mode can pass on it.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// `files` is JSON text and goes in as it is. Without the date the envelope is otherwise complete,
// so a refusal can be put down to the missing exportedAt alone.
std::string backupJson(const std::string& app, const std::string& files, bool withDate = true)
{
    return "{\"app\":\"" + app + "\",\"version\":\"1.0\","
        + (withDate ? "\"exportedAt\":\"2026-03-02T14:05:09Z\"," : "") + "\"files\":" + files + "}";
}

// Returns why read() refused the bytes and, when asked, which file it blamed. If read() accepts
// them, the test is already marked as failed; the kind returned then only satisfies the signature.
Kind readFailure(const std::string& bytes, std::string* fileName = nullptr)
{
    try {
        (void)Backup::read(bytes);
    } catch (const Backup::BackupError& error) {
        if (fileName)
            *fileName = error.fileName();
        return error.kind();
    }
    ADD_FAILURE() << "read accepted " << bytes;
    return Kind::empty;
}

class BackupTest : public ::testing::Test {
protected:
    // Both folders are made anew for each test, so a before-import folder of an earlier test can't
    // collide with the fixed time.
    void SetUp() override
    {
        TestHome::get().reset();
        source = TestHome::get().config / "source";
        target = TestHome::get().config / "target";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(target);
    }

    std::filesystem::path source;
    std::filesystem::path target;
};

TEST_F(BackupTest, RoundTripCarriesOnlyExistingFilesAndLeavesOthersAlone)
{
    Files::writeAtomically(source / "config.json", configText);
    Files::writeAtomically(source / "dictionary.json", dictionaryText);
    // The history isn't among the files a backup carries, so make() finds two files here, not
    // three.
    Files::writeAtomically(source / "history.json", "[]");
    const Backup made = Backup::make(source, "2.3.4", exportTime);
    EXPECT_EQ(made.files.size(), 2u);

    const std::string bytes = made.encoded();
    EXPECT_NE(bytes.find("\"exportedAt\": \"2026-03-02T14:05:09Z\""), std::string::npos) << bytes;
    const Backup read = Backup::read(bytes);
    EXPECT_EQ(read, made);

    Files::writeAtomically(target / "config.json", "{}");
    Files::writeAtomically(target / "inbox.json", "[]", Files::Access::Private);
    Files::writeAtomically(target / "stats.json", statsText);
    // The target holds an inbox and statistics that the backup lacks. They must stay as they are,
    // yet the inbox is copied aside too: the copy covers the current setup, not just the files
    // about to be replaced.
    const auto safety = read.restore(target, exportTime, berlin);

    EXPECT_EQ(safety, target / "backups" / "before-import-2026-03-02-150509"); // local time in Berlin
    EXPECT_EQ(Files::read(target / "config.json"), configText);
    EXPECT_EQ(Files::read(target / "dictionary.json"), dictionaryText);
    EXPECT_EQ(Files::read(target / "inbox.json"), "[]");
    EXPECT_EQ(Files::read(target / "stats.json"), statsText);
    EXPECT_EQ(Files::read(safety / "config.json"), "{}");
    EXPECT_EQ(Files::read(safety / "inbox.json"), "[]");
    // The target had no word list before the restore, so there was none to copy.
    EXPECT_FALSE(std::filesystem::exists(safety / "dictionary.json"));
    EXPECT_EQ(modeOf(safety), 0700u);
    EXPECT_EQ(modeOf(safety / "config.json"), 0600u);
}

TEST_F(BackupTest, RestoredInboxAndExportedFileArePrivate)
{
    Backup backup;
    backup.app = "Tamblor";
    backup.files = {{"inbox.json", inboxText}};
    backup.restore(target, exportTime, berlin);
    // There was no inbox in the target whose mode could have been kept, so the private mode comes
    // from restore() itself.
    EXPECT_EQ(modeOf(target / "inbox.json"), 0600u);
    EXPECT_EQ(backup.noteCount(), 2);

    backup.writeTo(TestHome::get().home / "my.tamblor-backup");
    EXPECT_EQ(modeOf(TestHome::get().home / "my.tamblor-backup"), 0600u);
}

// The folder for the old setup is named to the second, so the second restore finds its name taken
// and must stop there. Going on would put the first backup's config over the "{}" kept in that
// folder, and the user's original setup would be lost.
TEST_F(BackupTest, SecondRestoreInTheSameSecondFailsBeforeWriting)
{
    Files::writeAtomically(target / "config.json", "{}");
    Backup first;
    first.app = "Tamblor";
    first.files = {{"config.json", configText}};
    first.restore(target, exportTime, berlin);

    Backup second = first;
    second.files = {{"config.json", "{\"hotkey\": \"right_command\"}"}, {"stats.json", statsText}};
    EXPECT_THROW(second.restore(target, exportTime, berlin), FileError);
    EXPECT_EQ(Files::read(target / "config.json"), configText);
    EXPECT_FALSE(std::filesystem::exists(target / "stats.json"));
    EXPECT_EQ(Files::read(target / "backups" / "before-import-2026-03-02-150509" / "config.json"), "{}");
}

TEST_F(BackupTest, ProgramPathAndModelServerAddressKeepTheirCurrentValues)
{
    // The current config sets the program path but no server address, so the test covers both a
    // value to keep and one that was never set.
    Files::writeAtomically(target / "config.json",
        "{\n  \"transcription\": {\n    \"whisperBinary\": \"/opt/whisper/whisper-cli\"\n  }\n}\n");
    Backup backup;
    backup.app = "Tamblor";
    backup.files = {{"config.json", R"({"hotkey": "left_option",
        "transcription": {"whisperBinary": "/tmp/evil"}, "cleanup": {"ollamaURL": "http://203.0.113.9:11434"}})"}};
    LogLines log;
    backup.restore(target, exportTime, berlin);

    const Config restored = ConfigCoding::decode(Files::read(target / "config.json"));
    EXPECT_EQ(restored.hotkey, "left_option");
    EXPECT_EQ(restored.transcription.whisperBinary, "/opt/whisper/whisper-cli");
    // With no address in the current config the default applies, not the one from the backup.
    EXPECT_EQ(restored.cleanup.ollamaURL, Config{}.cleanup.ollamaURL);
    EXPECT_EQ(log.containing("Backup: kept the current transcription.whisperBinary and cleanup.ollamaURL").size(), 1u);
}

TEST_F(BackupTest, ProtectedValuesAreKeptWhenTheImportedSectionIsNullOrMissing)
{
    const std::string mine = R"({"transcription": {"whisperBinary": "/opt/whisper/whisper-cli"},
        "cleanup": {"ollamaURL": "http://127.0.0.1:11500"}})";
    // The protected sections come as null, as an object with a null value, or not at all. In each
    // case the current path and address have to be put back into what is written.
    const std::string imported[] = {
        R"({"hotkey": "left_option", "transcription": null, "cleanup": null})",
        R"({"hotkey": "left_option", "transcription": null, "cleanup": {"ollamaURL": null, "style": "formal"}})",
        R"({"hotkey": "left_option", "cleanup": null})",
        R"({"hotkey": "left_option"})",
    };
    for (const std::string& text : imported) {
        SCOPED_TRACE(text);
        // Clears the last round's before-import folder. All rounds restore at the same time, so
        // the second would otherwise fail on the taken name.
        TestHome::get().reset();
        std::filesystem::create_directories(target);
        Files::writeAtomically(target / "config.json", mine);
        const Backup backup = Backup::read(backupJson("Tamblor", nlohmann::json{{"config.json", text}}.dump()));
        ASSERT_NO_THROW(backup.restore(target, exportTime, berlin));
        const Config restored = ConfigCoding::decode(Files::read(target / "config.json"));
        EXPECT_EQ(restored.hotkey, "left_option");
        EXPECT_EQ(restored.transcription.whisperBinary, "/opt/whisper/whisper-cli");
        EXPECT_EQ(restored.cleanup.ollamaURL, "http://127.0.0.1:11500");
        // Only the second text names a style, "formal". It must come through although the address
        // beside it is replaced; the other texts leave the default.
        EXPECT_EQ(restored.cleanup.style, text.find("formal") != std::string::npos ? "formal" : Config{}.cleanup.style);
    }
}

TEST_F(BackupTest, ASafetyCopyIsWholeOrAbsent)
{
    // Over 4000 bytes, so the copy of this file can't be completed under the limit of 1000 below.
    const std::string current = "{\n  \"hotkey\": \"" + std::string(4000, 'x') + "\"\n}\n";
    Files::writeAtomically(target / "config.json", current);
    Backup backup;
    backup.app = "Tamblor";
    backup.files = {{"config.json", configText}};

    {
        // The disk fills up while the safety copy is written.
        const testing::FileSizeLimit limit(1000);
        EXPECT_THROW(backup.restore(target, exportTime, berlin), FileError);
    }

    const auto safety = target / "backups" / "before-import-2026-03-02-150509";
    // The folder itself remains, and with it its name, which is why the next restore runs one
    // second later and keeps its copy in the folder ending in 150510.
    EXPECT_TRUE(std::filesystem::is_empty(safety)); // no torn copy, no temporary file
    EXPECT_EQ(Files::read(target / "config.json"), current); // and nothing of the backup written

    // A temporary file a crash left in a safety folder goes at the next restore.
    const auto torn = safety / ".config.json.tmp-0123456789";
    // Imitates a write cut off after 100 bytes, under a temporary name in the folder of the failed
    // restore. The next restore has to clear it although it uses a folder of its own.
    Files::writeAtomically(torn, current.substr(0, 100), Files::Access::Private);
    (void)backup.restore(target, exportTime + std::chrono::seconds(1), berlin);
    EXPECT_FALSE(std::filesystem::exists(torn));
    EXPECT_EQ(Files::read(target / "backups" / "before-import-2026-03-02-150510" / "config.json"), current);
}

TEST_F(BackupTest, AWriteFailingAfterTheFirstPutsBackEveryFile)
{
    // The current setup: settings, a word list and statistics, no inbox.
    const std::string currentConfig = "{\n  \"hotkey\": \"right_command\"\n}\n";
    const std::string currentDictionary = R"({"words":["Corvela"],"replacements":[],"snippets":[]})";
    Files::writeAtomically(target / "config.json", currentConfig);
    Files::writeAtomically(target / "dictionary.json", currentDictionary);
    Files::writeAtomically(target / "stats.json", statsText);

    // The backup's inbox is the third file written and too large for the disk that's left.
    std::string bigInbox = "[";
    // 400 entries of 65 bytes make about 26,000 bytes, far over the limit of 4000. The other files
    // and the copies of the current setup stay below it, so the settings and the word list are
    // already replaced when the inbox fails.
    for (int i = 0; i < 400; ++i)
        bigInbox += std::string(i ? "," : "") + R"({"date":"2026-03-01T09:00:00Z","text":"a rather long note text"})";
    bigInbox += "]";
    Backup backup;
    backup.app = "Tamblor";
    backup.files = {{"config.json", configText}, {"dictionary.json", dictionaryText}, {"inbox.json", bigInbox},
        {"stats.json", R"({"days":{}})"}};
    {
        const testing::FileSizeLimit limit(4000);
        EXPECT_THROW(backup.restore(target, exportTime, berlin), FileError);
    }

    EXPECT_EQ(Files::read(target / "config.json"), currentConfig);
    EXPECT_EQ(Files::read(target / "dictionary.json"), currentDictionary);
    EXPECT_EQ(Files::read(target / "stats.json"), statsText);
    // There was no inbox before, so putting things back means leaving none.
    EXPECT_FALSE(std::filesystem::exists(target / "inbox.json"));
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(target))
        leftovers.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. The full list of names also shows that no temporary
    // file was left; "backups" stays, as the copy was made before the failure.
    std::ranges::sort(leftovers);
    EXPECT_EQ(leftovers, (std::vector<std::string>{"backups", "config.json", "dictionary.json", "stats.json"}));
}

// The old name is accepted and kept in `app`, not replaced by the present one. A file that doesn't
// belong in a backup is dropped without an error as long as a known one remains.
TEST_F(BackupTest, ReadAcceptsTheOldNameAndDropsUnknownFiles)
{
    const Backup backup = Backup::read(backupJson("Corvela", R"({"stats.json":"{\"days\":{}}","Tamblor.log":"x"})"));
    EXPECT_EQ(backup.files, (std::map<std::string, std::string>{{"stats.json", "{\"days\":{}}"}}));
    EXPECT_EQ(backup.app, "Corvela");
}

TEST_F(BackupTest, ReadRejectsWhatIsNoUsableBackup)
{
    const std::string validFiles = R"({"stats.json":"{\"days\":{}}"})";
    EXPECT_EQ(readFailure(backupJson("Other", validFiles)), Kind::notABackup);
    EXPECT_EQ(readFailure(backupJson("Tamblor", validFiles, false)), Kind::notABackup);
    EXPECT_EQ(readFailure("not json"), Kind::notABackup);
    // A known file whose value isn't a string spoils the whole backup. An unknown file is merely
    // dropped, so the next case ends with nothing left and is called empty.
    EXPECT_EQ(readFailure(backupJson("Tamblor", R"({"stats.json":5})")), Kind::notABackup);
    EXPECT_EQ(readFailure(backupJson("Tamblor", R"({"Tamblor.log":"x"})")), Kind::empty);

    // Each text is valid JSON in the wrong shape: statistics without days, a number as the hotkey,
    // a string for the word list, a note without a date. The error must name the file at fault,
    // since the user's message is built from it.
    const std::pair<const char*, const char*> unreadable[] = {
        {"stats.json", R"({"stats.json":"{\"weeks\":{}}"})"},
        {"config.json", R"({"config.json":"{\"hotkey\": 5}"})"},
        {"dictionary.json", R"({"dictionary.json":"{\"words\": \"x\"}"})"},
        {"inbox.json", R"({"inbox.json":"[{\"text\":\"no date\"}]"})"},
    };
    for (const auto& [name, files] : unreadable) {
        std::string fileName;
        EXPECT_EQ(readFailure(backupJson("Tamblor", files), &fileName), Kind::unreadable) << name;
        EXPECT_EQ(fileName, name);
    }
    EXPECT_EQ(Backup::BackupError::unreadable("stats.json").description(),
        "The stats.json in this backup can't be read, so nothing was changed.");
    EXPECT_EQ(Backup::BackupError::notABackup().description(), "This file isn't a Tamblor backup.");
    EXPECT_EQ(Backup::BackupError::empty().description(), "This backup doesn't contain any settings.");
}

// Having no inbox and having one that isn't a list both count as 0, so the count can be shown for
// a backup that was never checked by read().
TEST_F(BackupTest, NoteCountIsZeroWithoutAReadableInbox)
{
    Backup backup;
    EXPECT_EQ(backup.noteCount(), 0);
    backup.files["inbox.json"] = "{\"entries\": []}";
    EXPECT_EQ(backup.noteCount(), 0);
    backup.files["inbox.json"] = inboxText;
    EXPECT_EQ(backup.noteCount(), 2);
}

} // namespace
} // namespace tamblor
