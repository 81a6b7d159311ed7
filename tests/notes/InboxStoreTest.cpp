/*
 * Runs the inbox store against real files in a test home and checks what ends up in memory, in
 * inbox.json, in the copies kept aside and in the log. make() builds a store that loads the file
 * while it is constructed, so a file it should find has to be written first; onDisk() then reads
 * the result back. Time comes from a virtual scheduler: tests set its wall clock to date entries
 * and advance it to fire retries. FileSizeLimit plays the full disk for as long as it is in scope.
 */
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/Text.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::FileSizeLimit;
using testing::LogLines;
using testing::makeEntry;
using testing::makeOutput;
using testing::TestHome;
using Kind = InboxEntry::Kind;

const Inbox::WallTime now = at("2025-03-14T12:00:00Z");

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class InboxStoreTest : public ::testing::Test {
protected:
    // EntryOperations also calls this by hand for each table row, so it must work more than once
    // in a test. It leaves saves alone; a test that counts from zero resets it.
    void SetUp() override
    {
        TestHome::get().reset();
        file = TestHome::get().config / "inbox.json";
        copy = TestHome::get().config / "inbox.unreadable.json";
        scheduler.setWallNow(now);
    }

    std::unique_ptr<Inbox> make()
    {
        auto inbox = std::make_unique<Inbox>(
            scheduler, Inbox::Setup{file, Calendar("UTC", Calendar::Weekday::Monday), "en_GB"});
        inbox->onChange = [this] { ++saves; };
        return inbox;
    }

    nlohmann::json onDisk() const { return nlohmann::json::parse(Files::read(file)); }

    std::filesystem::path file;
    std::filesystem::path copy;
    VirtualScheduler scheduler;
    // Counts onChange calls. The full-disk test expects it to rise on failed tries too, so it
    // tells that a save was attempted; whether the file was written is what lastSaveWrote() tells.
    int saves = 0;
};

TEST_F(InboxStoreTest, MissingMembersTakeTheirDefaults)
{
    // Two entries have no kind: the pinned one must become a note and the unpinned one a caught
    // entry. The member "future" is unknown to the store and must not make the file unreadable.
    Files::writeAtomically(file, R"([
        {"date": "2025-03-14T09:00:00Z", "pinned": true, "text": "pinned, no kind", "future": {"a": 1}},
        {"date": "2025-03-14T08:00:00Z", "text": "unpinned, no kind"},
        {"id": "0e4f7a52-6a43-4b3e-9c55-2b1c7a0f3d11", "date": "2025-03-14T07:00:00Z", "kind": "note"}])");
    LogLines log;
    auto inbox = make();
    ASSERT_EQ(inbox->entries().size(), 3u);
    EXPECT_EQ(log.containing("Inbox: loaded 3 entries (2 notes)").size(), 1u);
    const InboxEntry& first = inbox->entries()[0];
    EXPECT_EQ(first.kind, Kind::note);
    EXPECT_EQ(first.language, "en");
    EXPECT_EQ(first.app, "");
    EXPECT_EQ(first.title, std::nullopt);
    EXPECT_TRUE(first.outputs.empty());
    EXPECT_FALSE(first.outputsOutdated);
    EXPECT_EQ(inbox->entries()[1].kind, Kind::caught);
    EXPECT_EQ(inbox->entries()[2].id, QUuid("{0e4f7a52-6a43-4b3e-9c55-2b1c7a0f3d11}"));

    // The fresh id is saved; UUIDs go back in upper case.
    inbox->save();
    EXPECT_EQ(onDisk()[0]["id"], inbox->entries()[0].id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(onDisk()[2]["id"], "0E4F7A52-6A43-4B3E-9C55-2B1C7A0F3D11");
    // A second store reads the file just saved. Equality covers the ids, so one made up during the
    // first load must not change on the next.
    EXPECT_EQ(make()->entries(), inbox->entries());
}

TEST_F(InboxStoreTest, AnUnreadableFileIsKeptAsideAndTheStoreStaysAsItWas)
{
    auto inbox = make();
    // This entry has to survive the failed loads below: load() keeps what is in memory when the
    // file can't be read, while reloadFromDisk() empties the store.
    inbox->addCaught("kept in memory", "Mail");
    const auto before = inbox->entries();
    // Valid JSON throughout, but each text has one fault: a date with a fraction of a second, an
    // unknown kind, an output without a model. A single bad entry makes the whole file unreadable.
    const char* broken[] = {
        R"([{"date": "2025-03-14T09:00:00.250Z"}])",
        R"([{"date": "2025-03-14T09:00:00Z", "kind": "memo"}])",
        R"([{"date": "2025-03-14T09:00:00Z", "outputs": [{"id": "9B1C0F52-6A43-4B3E-9C55-2B1C7A0F3D22",
            "actionKey": "bullets", "label": "Bullets", "text": "- a", "date": "2025-03-14T09:00:00Z"}]}])",
    };
    for (const char* text : broken) {
        Files::writeAtomically(file, text);
        // With the last round's copy gone, the one read below must come from this load, and no
        // older copy has to be moved out of the way.
        std::filesystem::remove(copy);
        LogLines log;
        inbox->load();
        EXPECT_EQ(inbox->entries(), before) << text;
        EXPECT_EQ(Files::read(copy), text);
        EXPECT_EQ(modeOf(copy), 0600u);
        const auto lines = log.containing("Inbox: couldn't read inbox.json (");
        ASSERT_EQ(lines.size(), 1u) << log.all();
        EXPECT_TRUE(lines[0].ends_with("); kept a copy as inbox.unreadable.json")) << lines[0];
    }
}

TEST_F(InboxStoreTest, FileRoundTripsExactlyPrettyPrintedAndPrivate)
{
    // With an empty mask a new file gets whatever mode its creator asks for, so the 0600 below
    // must come from the store and not from the environment of the test run.
    const mode_t oldMask = ::umask(0);
    auto inbox = make();
    InboxEntry note
        = makeEntry(Kind::note, "Milk, \"eggs\" & caf\u00E9 \U0001F95A\nline two", at("2025-03-14T09:26:53Z"), true);
    note.title = "Shopping \U0001F6D2";
    note.language = "de";
    note.app = "Notes";
    note.outputs.push_back(makeOutput("Bullets", "- milk\n- eggs"));
    // The parent id is copied into makeOutput's parameter before push_back may move the elements.
    // A parent also gives this output an instruction, which the first one lacks.
    note.outputs.push_back(makeOutput("Bullets \u00B7 shorter", "- milk", note.outputs[0].id));
    note.outputsOutdated = true;
    InboxEntry caught = makeEntry(Kind::caught, "Dear Sam,", at("2025-03-13T23:59:59Z"), false);
    inbox->setEntries({note, caught});
    inbox->save();
    ::umask(oldMask);

    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(inbox->lastSaveWrote());
    const std::string text = Files::read(file);
    EXPECT_EQ(InboxEntry::decodeList(text), inbox->entries());
    // Decoding and encoding again must give the same bytes, so a load followed by a save leaves
    // the file's text alone.
    EXPECT_EQ(InboxEntry::encodeList(InboxEntry::decodeList(text)), text);
    EXPECT_NE(text.find("\n  {\n    \"id\": \""), std::string::npos) << text;
    EXPECT_NE(text.find("\"date\": \"2025-03-14T09:26:53Z\""), std::string::npos);
    EXPECT_FALSE(onDisk()[1].contains("title"));
    EXPECT_FALSE(onDisk()[0]["outputs"][0].contains("parentID"));
    EXPECT_FALSE(onDisk()[0]["outputs"][0].contains("instruction"));
    EXPECT_EQ(onDisk()[0]["outputs"][1]["parentID"], onDisk()[0]["outputs"][0]["id"]);
    for (const auto& id : {onDisk()[0]["id"], onDisk()[0]["outputs"][1]["parentID"]}) {
        const std::string value = id;
        EXPECT_EQ(value, Text::uppercased(value));
    }

    // Fractions of a second are dropped on writing.
    note.date += 750ms;
    // The date is now 09:26:53.750 and must be cut to :53, not rounded to :54. Loading refuses a
    // fraction, so writing one would make the file unreadable.
    inbox->setEntries({note});
    inbox->save();
    EXPECT_EQ(onDisk()[0]["date"], "2025-03-14T09:26:53Z");
}

TEST_F(InboxStoreTest, ABlankTitleLeavesNoTitleMember)
{
    auto inbox = make();
    const QUuid id = inbox->addNote("text", "", "en");
    inbox->rename(id, "  Groceries \n");
    EXPECT_EQ(onDisk()[0]["title"], "Groceries");
    inbox->rename(id, "   ");
    EXPECT_EQ(inbox->entry(id)->title, std::nullopt);
    EXPECT_FALSE(onDisk()[0].contains("title"));
}

TEST_F(InboxStoreTest, ReloadFromDiskWithAnUnreadableFileEmptiesTheStoreWithoutSaving)
{
    auto inbox = make();
    inbox->addCaught("one", "");
    Files::writeAtomically(file, "{not json");
    const int savesBefore = saves;
    int changes = 0;
    // Takes the place of the handler from make() and counts what the reload reports. One call is
    // expected although the read fails, because the entries went from one to none.
    inbox->onChange = [&changes] { ++changes; };
    inbox->reloadFromDisk();
    EXPECT_TRUE(inbox->entries().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(saves, savesBefore);
    EXPECT_EQ(Files::read(file), "{not json");
    EXPECT_EQ(Files::read(copy), "{not json");
}

TEST_F(InboxStoreTest, WithoutACopyTheUnreadableFileIsNeverOverwritten)
{
    // 1 + 16384 + 22 = 16407 bytes, well over the 8192 allowed below, and unreadable because of
    // its date.
    const std::string broken = "[" + std::string(16384, ' ') + "{\"date\": \"yesterday\"}]";
    Files::writeAtomically(file, broken);
    std::unique_ptr<Inbox> inbox;
    LogLines log;
    {
        // Small writes still succeed, but the 16 kB copy cannot be made.
        FileSizeLimit limit(8192);
        inbox = make();
        inbox->addNote("a new note", "", "en");
        // A file with this one note would fit under the limit, so false here shows that the store
        // held back because the copy failed.
        EXPECT_FALSE(inbox->lastSaveWrote());
    }
    EXPECT_EQ(Files::read(file), broken);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(log.containing("Inbox: couldn't read inbox.json (").empty()) << log.all();
    EXPECT_FALSE(
        log.containing("Couldn't save inbox.json: the unreadable file could not be copied aside first").empty());

    // Once a copy can be made, the next save makes it first and then writes.
    inbox->addCaught("later", "");
    EXPECT_TRUE(inbox->lastSaveWrote());
    EXPECT_EQ(Files::read(copy), broken);
    // The note refused earlier stayed in memory and is written along with the new entry.
    EXPECT_EQ(onDisk().size(), 2u);
}

TEST_F(InboxStoreTest, ASecondUnreadableFileNeverReplacesTheFirstCopy)
{
    Files::writeAtomically(file, "first broken");
    (void)make();
    Files::writeAtomically(file, "second broken");
    scheduler.setWallNow(at("2025-03-14T09:15:02Z"));
    LogLines log;
    (void)make();
    // The plain name holds the latest unreadable text; the one before it moves to a name with the
    // time of the move, 09:15:02 giving 091502.
    EXPECT_EQ(Files::read(copy), "second broken");
    const auto aside = TestHome::get().config / "inbox.unreadable-2025-03-14-091502.json";
    EXPECT_EQ(Files::read(aside), "first broken");
    EXPECT_EQ(
        log.containing("Inbox: moved the older copy inbox.unreadable.json to inbox.unreadable-2025-03-14-091502.json")
            .size(),
        1u);

    // The same text again keeps one copy; a third text in the same second takes a free name.
    (void)make();
    Files::writeAtomically(file, "third broken");
    (void)make();
    EXPECT_EQ(Files::read(copy), "third broken");
    // The clock hasn't moved, so the name ending in 091502 is taken and the next copy gets -2.
    EXPECT_EQ(Files::read(TestHome::get().config / "inbox.unreadable-2025-03-14-091502-2.json"), "second broken");
    EXPECT_EQ(Files::read(aside), "first broken");
    // Counting the folder catches an extra copy made when the same text was loaded again, which
    // the checks by name would miss.
    int files = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(TestHome::get().config))
        ++files;
    EXPECT_EQ(files, 4); // inbox.json and three copies
}

TEST(InboxPruning, KeepsNotesPinnedAndRecentCaughtEntries)
{
    // A caught entry of exactly the allowed age stays and one a second older goes, with a day
    // taken as 86,400 s.
    const InboxEntry exactly = makeEntry(Kind::caught, "exactly 7 days", now - 7 * 86400s, false);
    const InboxEntry older = makeEntry(Kind::caught, "a second older", now - 7 * 86400s - 1s, false);
    const InboxEntry pinned = makeEntry(Kind::caught, "pinned", now - 400 * 86400s, true);
    const InboxEntry note = makeEntry(Kind::note, "note", now - 400 * 86400s, false);
    // About 325 years back, beyond the reach of 99,999 days (some 274 years, to 1751). It tells
    // the largest limit that still prunes from the first that doesn't.
    const InboxEntry ancient = makeEntry(Kind::caught, "ancient", at("1700-01-01T00:00:00Z"), false);
    const std::vector<InboxEntry> all{exactly, older, pinned, note, ancient};
    struct Case {
        std::int64_t keepDays;
        std::vector<InboxEntry> kept;
    };
    // Zero, negative numbers and 100,000 days or more switch pruning off; without an upper bound,
    // the largest 64-bit value times 86,400 s would overflow. The kept entries stay in order, and
    // notes and pinned entries stay at each limit.
    const Case cases[] = {
        {7, {exactly, pinned, note}},
        {8, {exactly, older, pinned, note}},
        {1, {pinned, note}},
        {0, all},
        {-5, all},
        {99'999, {exactly, older, pinned, note}},
        {100'000, all},
        {std::numeric_limits<std::int64_t>::max(), all},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Inbox::pruned(all, c.keepDays, now), c.kept) << c.keepDays;
}

TEST_F(InboxStoreTest, SettingsPruneAtOnceAndSaveWhenNeeded)
{
    auto inbox = make();
    inbox->setEntries({makeEntry(Kind::caught, "old", now - 10 * 86400s, false),
        makeEntry(Kind::caught, "new", now - 86400s, false)});
    LogLines log;
    Config::InboxSettings settings;
    settings.keepDays = 30;
    inbox->setSettings(settings); // nothing pruned, nothing switched: no save
    // Ten days is within the 30 allowed, so both entries stay. The zero also shows that
    // setEntries() doesn't report a change.
    EXPECT_EQ(saves, 0);
    settings.keepDays = 7;
    inbox->setSettings(settings);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(inbox->entries().size(), 1u);
    EXPECT_EQ(log.containing("Inbox: removed 1 unpinned entries older than 7 days").size(), 1u);

    // Switching the note file on saves even when nothing was pruned.
    std::filesystem::create_directories(TestHome::get().home / "Documents");
    settings.saveToFile = true;
    inbox->setSettings(settings);
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(std::filesystem::exists(Inbox::noteFile()));
    inbox->setSettings(settings);
    EXPECT_EQ(saves, 2);
}

TEST_F(InboxStoreTest, NewEntriesComeFirstInMemoryAndInTheFile)
{
    auto inbox = make();
    inbox->setSettings({});
    LogLines log;
    inbox->addCaught("caught text", "Mail");
    scheduler.setWallNow(now + 60s);
    const QUuid id = inbox->addNote("note text", "Editor", "de", std::string("none"));
    ASSERT_EQ(inbox->entries().size(), 2u);
    const InboxEntry& note = inbox->entries()[0];
    EXPECT_EQ(note.id, id);
    EXPECT_EQ((std::tuple{note.kind, note.pinned, note.language, note.app, note.date}),
        (std::tuple{Kind::note, true, std::string("de"), std::string("Editor"), now + 60s}));
    // addCaught() is given no language and the entry must come out as "en". It is unpinned, unlike
    // a new note, and so open to pruning.
    const InboxEntry& caught = inbox->entries()[1];
    EXPECT_EQ((std::tuple{caught.kind, caught.pinned, caught.language, caught.app, caught.date}),
        (std::tuple{Kind::caught, false, std::string("en"), std::string("Mail"), now}));
    EXPECT_EQ(onDisk()[0]["text"], "note text");
    EXPECT_EQ(onDisk()[1]["text"], "caught text");
    EXPECT_EQ(log.containing("Caught a dictation in Notes (1 entries)").size(), 1u);
    EXPECT_EQ(log.containing("Note saved (1 notes)").size(), 1u);
}

TEST_F(InboxStoreTest, EntryOperations)
{
    // The table is built before the entries of a row exist, so its functions get the ids as an
    // argument.
    struct Ids {
        QUuid note, caught, plain, original, refined;
    };
    struct Case {
        const char* name;
        std::function<void(Inbox&, const Ids&)> operation;
        // Makes the same edit to the test's own copies, which then form the expected list. Null
        // means the store must stay unchanged.
        std::function<void(InboxEntry& note, InboxEntry& caught, InboxEntry& plain, const Ids&)> change;
        bool saved;
        // Null asks for an empty log; otherwise this must be its single line. The count in it is
        // in characters, not bytes: the accented word, a space and an emoji make 6 characters in
        // 10 bytes.
        const char* logLine;
    };
    const QUuid unknown = QUuid::createUuid();
    // Of the rows with an unknown id, only the one for deleteEntry() expects a save and a log
    // line, although nothing was removed.
    const Case cases[] = {
        {"append blank", [](Inbox& s, const Ids& i) { s.append(i.plain, " \n\t "); }, nullptr, false, nullptr},
        {"append to a note without outputs",
            [](Inbox& s, const Ids& i) { s.append(i.plain, "  caf\u00E9 \U0001F600\n"); },
            [](InboxEntry&, InboxEntry&, InboxEntry& p, const Ids&) { p.text = "plain text\n\ncaf\u00E9 \U0001F600"; },
            true, "Added to a note (6 chars)"},
        {"append to a note with outputs", [](Inbox& s, const Ids& i) { s.append(i.note, "more"); },
            [](InboxEntry& n, InboxEntry&, InboxEntry&, const Ids&) {
                // Appended text follows after a blank line. This note has outputs, so they are
                // marked as outdated; a note without outputs doesn't get the mark.
                n.text = "note text\n\nmore";
                n.outputsOutdated = true;
            },
            true, "Added to a note (4 chars)"},
        {"append unknown", [unknown](Inbox& s, const Ids&) { s.append(unknown, "x"); }, nullptr, false, nullptr},
        {"delete unknown", [unknown](Inbox& s, const Ids&) { s.deleteEntry(unknown); }, nullptr, true,
            "Inbox: deleted an entry by hand (3 left)"},
        {"pin", [](Inbox& s, const Ids& i) { s.togglePin(i.caught); },
            [](InboxEntry&, InboxEntry& c, InboxEntry&, const Ids&) { c.pinned = true; }, true,
            "Inbox: pinned an entry"},
        {"unpin", [](Inbox& s, const Ids& i) { s.togglePin(i.note); },
            [](InboxEntry& n, InboxEntry&, InboxEntry&, const Ids&) { n.pinned = false; }, true,
            "Inbox: unpinned an entry"},
        {"pin unknown", [unknown](Inbox& s, const Ids&) { s.togglePin(unknown); }, nullptr, false, nullptr},
        {"rename", [](Inbox& s, const Ids& i) { s.rename(i.plain, " New title\n"); },
            [](InboxEntry&, InboxEntry&, InboxEntry& p, const Ids&) { p.title = "New title"; }, true, nullptr},
        {"output text, stored as given", [](Inbox& s, const Ids& i) { s.updateText(i.note, i.original, " edited\n"); },
            [](InboxEntry& n, InboxEntry&, InboxEntry&, const Ids&) { n.outputs[0].text = " edited\n"; }, true,
            nullptr},
        {"note text", [](Inbox& s, const Ids& i) { s.updateText(i.note, std::nullopt, "changed"); },
            [](InboxEntry& n, InboxEntry&, InboxEntry&, const Ids&) { n.text = "changed"; }, true, nullptr},
        {"output text of a deleted output",
            [unknown](Inbox& s, const Ids& i) { s.updateText(i.note, unknown, "lost"); }, nullptr, false, nullptr},
        {"delete an original output", [](Inbox& s, const Ids& i) { s.deleteOutput(i.note, i.original); },
            [](InboxEntry& n, InboxEntry&, InboxEntry&, const Ids&) { n.outputs.erase(n.outputs.begin()); }, true,
            "Notes: deleted an output"},
        {"delete an unknown output", [unknown](Inbox& s, const Ids& i) { s.deleteOutput(i.note, unknown); }, nullptr,
            false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto inbox = make();
        InboxEntry note = makeEntry(Kind::note, "note text", now - 3s, true);
        note.outputs = {makeOutput("Bullets", "- a")};
        // It names the first output as its parent and must keep that id when the parent is
        // deleted.
        note.outputs.push_back(makeOutput("Bullets \u00B7 shorter", "- b", note.outputs[0].id));
        InboxEntry caught = makeEntry(Kind::caught, "caught text", now - 2s, false);
        // The blanks at both ends show that appending trims the old text too, while the other
        // operations leave it as it is.
        InboxEntry plain = makeEntry(Kind::note, "  plain text\n", now - 1s, true);
        const Ids ids{note.id, caught.id, plain.id, note.outputs[0].id, note.outputs[1].id};
        inbox->setEntries({plain, caught, note});
        saves = 0;
        LogLines log;
        c.operation(*inbox, ids);
        if (c.change)
            c.change(note, caught, plain, ids);
        EXPECT_EQ(inbox->entries(), (std::vector<InboxEntry>{plain, caught, note}));
        EXPECT_EQ(saves, c.saved ? 1 : 0);
        // Without a save there is no file to compare: the home was emptied and setEntries()
        // doesn't write.
        if (c.saved) {
            EXPECT_EQ(InboxEntry::decodeList(Files::read(file)), inbox->entries());
        }
        EXPECT_EQ(log.lines().size(), c.logLine ? 1u : 0u) << log.all();
        if (c.logLine) {
            EXPECT_EQ(log.containing(c.logLine).size(), 1u) << log.all();
        }
    }
}

TEST_F(InboxStoreTest, DeletingRemovesEveryEntryWithTheId)
{
    auto inbox = make();
    // makeEntry sets no id, so the test relies on a new InboxEntry coming with its own. The two
    // copies of this one share theirs.
    const InboxEntry twice = makeEntry(Kind::caught, "twice", now, false);
    const InboxEntry other = makeEntry(Kind::caught, "other", now, false);
    inbox->setEntries({twice, other, twice});
    LogLines log;
    inbox->deleteEntry(twice.id);
    EXPECT_EQ(inbox->entries(), std::vector<InboxEntry>{other});
    EXPECT_EQ(log.containing("Inbox: deleted an entry by hand (1 left)").size(), 1u);
}

TEST_F(InboxStoreTest, TheLastSaveTellsWhetherInboxJsonWasWritten)
{
    auto inbox = make();
    inbox->addCaught("small", "");
    EXPECT_TRUE(inbox->lastSaveWrote());
    // A folder where inbox.json must go: the write fails.
    std::filesystem::rename(file, TestHome::get().config / "saved.json");
    // With a folder that isn't empty at that path, a file can be neither opened for writing nor
    // renamed over it, whatever rights the test runs with.
    std::filesystem::create_directories(file / "inside");
    {
        LogLines log;
        inbox->addCaught("second", "");
        EXPECT_FALSE(inbox->lastSaveWrote());
        EXPECT_EQ(log.containing("Couldn't save inbox.json: Couldn't write").size(), 1u) << log.all();
    }
    std::filesystem::remove_all(file);
    std::filesystem::rename(TestHome::get().config / "saved.json", file);
    EXPECT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(inbox->entries().size(), 2u); // the change stays in memory
    inbox->save();
    EXPECT_TRUE(inbox->lastSaveWrote());
}

// A dictation caught while the disk is full stays in memory only: it is written once space
// returns, by itself after a pause that grows while the disk stays full.
TEST_F(InboxStoreTest, ACatchTheFullDiskRefusedIsWrittenWhenSpaceReturns)
{
    auto inbox = make();
    inbox->addCaught("small", "");
    const std::string longText(16384, 'w');
    LogLines log;
    // FileSizeLimit can't be copied or moved, so it is built in place; the optional lets the test
    // lift the limit halfway.
    std::optional<FileSizeLimit> full(std::in_place, 4096);
    inbox->addCaught(longText, "Editor");
    EXPECT_FALSE(inbox->lastSaveWrote());
    EXPECT_TRUE(inbox->hasUnsavedChanges());
    const int before = saves;

    // Tries at 5, 15 (5 + 10) and 35 s (+ 20) while the disk stays full.
    const auto failed = scheduler.now();
    // Turns a time since the failure into a step from now: at 5 s, a target of 15 s advances by 10
    // s.
    const auto advanceTo = [&](Scheduler::Duration at) { scheduler.advance(at - (scheduler.now() - failed)); };
    int tries = 0;
    for (const int second : {5, 15, 35}) {
        // One millisecond early nothing may have been tried, which pins the pause from both sides.
        advanceTo(std::chrono::seconds(second) - std::chrono::milliseconds(1));
        EXPECT_EQ(saves, before + tries) << second;
        advanceTo(std::chrono::seconds(second));
        EXPECT_EQ(saves, before + ++tries) << second;
    }
    // The first attempt and the three retries each log a failure.
    EXPECT_EQ(log.containing("Couldn't save inbox.json: ").size(), 4u);
    EXPECT_EQ(onDisk().size(), 1u);

    // Space again: the next try (40 s later) writes it, and then nothing more is tried.
    full.reset();
    // The pause has doubled from 20 to 40 s, so this try falls 75 s after the first failure.
    scheduler.advance(std::chrono::seconds(40));
    EXPECT_FALSE(inbox->hasUnsavedChanges());
    ASSERT_EQ(onDisk().size(), 2u);
    EXPECT_EQ(onDisk()[0]["text"], longText);
    EXPECT_EQ(log.containing("[INFO] Inbox: inbox.json saved after the earlier failures").size(), 1u);
    const int written = saves;
    // An hour is far longer than the last pause, so a retry still waiting would show up here.
    scheduler.advance(std::chrono::hours(1));
    EXPECT_EQ(saves, written);
}

TEST_F(InboxStoreTest, AnUnsavedCatchIsWrittenByTheNextChangeOrAtQuitAndTheStoreGoesQuietly)
{
    for (const bool byChange : {true, false}) {
        SCOPED_TRACE(byChange ? "next change" : "quit");
        TestHome::get().reset();
        auto inbox = make();
        {
            FileSizeLimit full(64);
            inbox->addCaught("caught while full " + std::string(200, 'x'), "Editor");
        }
        EXPECT_TRUE(inbox->hasUnsavedChanges());
        if (byChange)
            inbox->addCaught("next", "");
        else
            inbox->saveIfUnsaved();
        EXPECT_FALSE(inbox->hasUnsavedChanges());
        // The next change writes the whole list, the refused entry with it.
        EXPECT_EQ(onDisk().size(), byChange ? 2u : 1u);
        const int written = saves;
        inbox->saveIfUnsaved(); // nothing left to write
        EXPECT_EQ(saves, written);
    }
    // A store that goes while a retry waits leaves nothing behind on the clock.
    {
        // Locals go in reverse order: the limit is lifted first, then the store is destroyed while
        // its retry is still pending.
        auto inbox = make();
        FileSizeLimit full(64);
        inbox->addCaught("caught while full " + std::string(200, 'x'), "Editor");
    }
    // A retry that outlived its store would now run on a destroyed object. There is no value to
    // compare; the test relies on this step passing without a crash.
    scheduler.advance(std::chrono::minutes(10));
}

TEST_F(InboxStoreTest, ThePreviewStoreNeverTouchesAFile)
{
    Files::writeAtomically(file, "[]");
    // No file is named in the setup, so the store works in memory alone. The inbox.json written
    // above would show a write to the usual place.
    Inbox preview(scheduler, Inbox::Setup{});
    preview.setEntries({makeEntry(Kind::note, "sample", now, true)});
    preview.addCaught("more", "");
    preview.save();
    EXPECT_EQ(preview.entries().size(), 2u);
    EXPECT_FALSE(preview.lastSaveWrote());
    EXPECT_EQ(Files::read(file), "[]");
}

} // namespace
} // namespace tamblor
