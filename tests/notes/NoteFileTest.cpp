/*
 * Checks the Markdown text made from inbox entries and the copy of it kept as a file in the user's
 * documents folder. The first group of tests hands entries straight to the renderer and compares
 * the whole result with a golden file. The second group builds a store with the note file switched
 * on, lets it save, and looks at what is on disk, down to permissions, the file's name and its
 * folder. The home folder and XDG_CONFIG_HOME are shared by the whole process, so the fixture puts
 * both back to a known state before a test starts.
 */
#include "notes/DocumentsFolder.h"
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::LogLines;
using testing::makeEntry;
using testing::makeOutput;
using testing::TestHome;
using Kind = InboxEntry::Kind;

// On the March dates used here Berlin is one hour ahead of UTC, so an entry stamped 23:00Z or
// later belongs to the next local day.
const Calendar berlin("Europe/Berlin", Calendar::Weekday::Monday);

// Reads from the source tree, and the comparison covers the whole text, line ends included. A
// change in the rendered format therefore needs the golden files changed with it.
std::string golden(const std::string& name)
{
    return Files::read(std::filesystem::path(tamblor::testSourceDir()) / "tests/notes/golden" / name);
}

// Notes made here are pinned. Leaving the title out keeps it unset, which is how a test reaches
// the fallback title.
InboxEntry note(std::string text, const char* date, std::optional<std::string> title = std::nullopt)
{
    InboxEntry entry = makeEntry(Kind::note, std::move(text), at(date), true);
    entry.title = std::move(title);
    return entry;
}

// Unlike note(), the caller picks the pinned state, so both variants can be rendered.
InboxEntry caught(std::string text, std::string app, const char* date, bool pinned)
{
    InboxEntry entry = makeEntry(Kind::caught, std::move(text), at(date), pinned);
    entry.app = std::move(app);
    return entry;
}

// No entries still gives a document. The store tests below expect this same golden text from an
// empty inbox.
TEST(NoteFileMarkdown, HeaderOnly)
{
    EXPECT_EQ(Inbox::markdown({}, berlin, "en_GB"), golden("header-only.md"));
}

TEST(NoteFileMarkdown, OneDayGetsOneHeading)
{
    // 08:10 and 23:59 in Berlin, newest first.
    const std::vector<InboxEntry> entries{
        caught("Dear Sam, see you **tomorrow**.", "Mail", "2025-03-14T22:59:00Z", false),
        note("Buy milk and eggs.", "2025-03-14T07:10:00Z", "Shopping"),
    };
    EXPECT_EQ(Inbox::markdown(entries, berlin, "en_GB"), golden("one-day.md"));
}

// Covers the day split together with the optional parts of an entry: 23:10Z falls on Saturday the
// 15th and 22:50Z on Friday the 14th. The two caught entries differ in pinning as well as words,
// and the second note has no title of its own.
TEST(NoteFileMarkdown, EitherSideOfLocalMidnightPinsOutputsAndFallbackTitles)
{
    // The same UTC day, but 00:10 on Saturday and 23:50 on Friday in Berlin.
    InboxEntry withOutputs = note("Call the plumber about the leak", "2025-03-14T23:10:00Z", "Plumber");
    withOutputs.outputs = {makeOutput("To-do", "\u2610 Call the plumber"), makeOutput("Bullets", "- leak")};
    const std::vector<InboxEntry> entries{
        withOutputs,
        note("Plan the garden this spring before April", "2025-03-14T22:50:00Z"),
        caught("pinned words", "Editor", "2025-03-14T22:40:00Z", true),
        caught("unpinned words", "Editor", "2025-03-14T22:30:00Z", false),
    };
    EXPECT_EQ(Inbox::markdown(entries, berlin, "en_GB"), golden("across-midnight.md"));
}

// The calendar stays the same as in the other tests, so the locale argument alone accounts for
// German day names.
TEST(NoteFileMarkdown, DayNamesFollowTheLocale)
{
    const std::vector<InboxEntry> entries{note("Einkaufen gehen.", "2025-03-14T09:26:53Z", "Einkauf")};
    EXPECT_EQ(Inbox::markdown(entries, berlin, "de_DE"), golden("german.md"));
}

class NoteFileTest : public ::testing::Test {
protected:
    // Also called by hand for each row in XdgDocumentsDirIsHonoured, so it has to work repeatedly
    // within one test. Documents is removed and not made again: a test that wants the file written
    // there creates the folder itself.
    void SetUp() override
    {
        TestHome::get().reset();
        ::unsetenv("XDG_CONFIG_HOME");
        documents = TestHome::get().home / "Documents";
        std::filesystem::remove_all(documents);
        std::filesystem::remove_all(TestHome::get().home / ".config");
        scheduler.setWallNow(at("2025-03-14T12:00:00Z"));
    }

    // Switching the setting on already saves, so calling this is enough to write the note file, or
    // to log a failure when the folder is missing.
    std::unique_ptr<Inbox> make()
    {
        auto inbox
            = std::make_unique<Inbox>(scheduler, Inbox::Setup{TestHome::get().config / "inbox.json", berlin, "en_GB"});
        Config::InboxSettings settings;
        settings.saveToFile = true;
        inbox->setSettings(settings);
        return inbox;
    }

    std::filesystem::path documents;
    VirtualScheduler scheduler;
};

// Uses the same two entries as OneDayGetsOneHeading, so the file must hold exactly what the
// renderer returns.
TEST_F(NoteFileTest, WrittenPrivatelyIntoTheDocumentsFolderAfterEverySave)
{
    std::filesystem::create_directories(documents);
    auto inbox = make();
    inbox->setEntries({caught("Dear Sam, see you **tomorrow**.", "Mail", "2025-03-14T22:59:00Z", false),
        note("Buy milk and eggs.", "2025-03-14T07:10:00Z", "Shopping")});
    inbox->save();
    const auto file = documents / "Tamblor Inbox.md";
    EXPECT_EQ(Inbox::noteFile(), file);
    EXPECT_EQ(Files::read(file), golden("one-day.md"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Switched off: the file stays as it was.
    inbox->setSettings({});
    // This changes the inbox, so an unchanged file shows that mirroring has stopped and that the
    // file is neither updated nor removed.
    inbox->addCaught("not mirrored", "");
    EXPECT_EQ(Files::read(file), golden("one-day.md"));
}

// First only the old file exists: it is moved and then overwritten by the save, so its former text
// is gone. Then both exist, and the old one must keep its content while the new one is written as
// usual.
TEST_F(NoteFileTest, TheOldNameMovesOnlyWhenTheNewOneIsMissing)
{
    std::filesystem::create_directories(documents);
    const auto oldFile = documents / "Corvela Inbox.md";
    const auto newFile = documents / "Tamblor Inbox.md";
    Files::writeAtomically(oldFile, "old notes");
    (void)make(); // switching the file on saves
    EXPECT_FALSE(std::filesystem::exists(oldFile));
    EXPECT_EQ(Files::read(newFile), golden("header-only.md"));

    Files::writeAtomically(oldFile, "old notes again");
    make()->save();
    EXPECT_EQ(Files::read(oldFile), "old notes again");
    EXPECT_EQ(Files::read(newFile), golden("header-only.md"));
}

// A failed note file must not count as a failed save of the inbox itself: lastSaveWrote() stays
// true and the change is still announced.
TEST_F(NoteFileTest, AMissingFolderIsNotCreatedAndOnlyLogged)
{
    LogLines log;
    int changes = 0;
    auto inbox = make();
    // Set after make(), so the save caused by switching the setting on is not counted.
    inbox->onChange = [&changes] { ++changes; };
    inbox->addCaught("words", "Mail");
    EXPECT_FALSE(std::filesystem::exists(documents));
    EXPECT_TRUE(inbox->lastSaveWrote());
    EXPECT_EQ(changes, 1);
    // Two failures are expected: one from make() switching the file on, one from addCaught(). The
    // log capture has to exist before make() to see the first.
    EXPECT_EQ(log.containing("Couldn't write the Inbox note file: Couldn't write").size(), 2u) << log.all();
}

TEST_F(NoteFileTest, XdgDocumentsDirIsHonoured)
{
    const auto home = TestHome::get().home;
    const auto elsewhere = TestHome::get().root / "config-elsewhere";
    struct Case {
        std::filesystem::path configHome; // where user-dirs.dirs goes; XDG_CONFIG_HOME is set when not under home
        std::string userDirs;
        std::filesystem::path folder;
    };
    // Comment lines and other keys are skipped, blanks around the name and equals sign are
    // allowed, a trailing slash is dropped, escaped quotes are unescaped, and the last of two
    // assignments wins. A relative or unquoted value, a longer key that merely starts the same,
    // and an empty file all fall back to Documents. A bare $HOME means the home folder itself.
    const Case cases[] = {
        {home / ".config", "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
            home / "Dokumente"},
        {elsewhere, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"/srv/papers/\"\n", "/srv/papers"},
        {home / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home / "My \"Docs\""},
        {home / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", home / "b"},
        {home / ".config", "XDG_DOCUMENTS_DIR=\"relative/docs\"\n", home / "Documents"},
        {home / ".config", "XDG_DOCUMENTS_DIR=$HOME/unquoted\n", home / "Documents"},
        {home / ".config", "XDG_DOCUMENTS_DIRECTORY=\"$HOME/x\"\n", home / "Documents"},
        {home / ".config", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", home},
        {home / ".config", "", home / "Documents"},
    };
    for (const Case& c : cases) {
        // Clears the variable and the .config folder left by the previous row, which would
        // otherwise decide this row's answer.
        SetUp();
        std::filesystem::remove_all(elsewhere);
        if (!c.configHome.string().starts_with(home.string()))
            ::setenv("XDG_CONFIG_HOME", c.configHome.c_str(), 1);
        std::filesystem::create_directories(c.configHome);
        Files::writeAtomically(c.configHome / "user-dirs.dirs", c.userDirs);
        // Only paths are compared, so the expected folders need not exist. The answer has to
        // follow the file as it is now, not one remembered from an earlier row.
        EXPECT_EQ(DocumentsFolder::path(), c.folder) << c.userDirs;
        EXPECT_EQ(Inbox::noteFile(), c.folder / "Tamblor Inbox.md");
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

// Goes one step beyond the path checks: the save really lands in the configured folder, and
// Documents is not created beside it.
TEST_F(NoteFileTest, AnXdgFolderReceivesTheFile)
{
    const auto folder = TestHome::get().home / "Dokumente";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(TestHome::get().home / ".config");
    Files::writeAtomically(TestHome::get().home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    (void)make();
    EXPECT_EQ(Files::read(folder / "Tamblor Inbox.md"), golden("header-only.md"));
    EXPECT_FALSE(std::filesystem::exists(documents));
}

} // namespace
} // namespace tamblor
