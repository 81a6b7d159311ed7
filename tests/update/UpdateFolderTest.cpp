// The updater's work on real folders: whether an install folder can be replaced, the clean-up at
// start, the just-installed announcement, and MANIFEST's form.
#include "update/AppUpdater.h"
#include "update/BuildIdentities.h"
#include "update/UpdateArchive.h"
#include "update/UpdateManifest.h"

#include "platform/sim/MemoryUserDefaults.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "standins/UpdateStandinRelease.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
namespace fs = std::filesystem;

namespace {

// Each folder test gets a fresh folder of its own under the temp path, builds its install folders
// there with installAt, and loses the whole tree when the fixture goes. The tests below that need
// no disk use plain TEST instead.
class UpdateFolderTest : public ::testing::Test {
protected:
    UpdateFolderTest()
    {
        // TestHome is one object shared by the whole process, so it is reset here, before a test
        // can see what an earlier one left.
        TestHome::get().reset();
        std::string pattern = (fs::temp_directory_path() / "tamblor-folders-XXXXXX").string();
        // mkdtemp writes the final name into the pattern's own buffer, which is why the string
        // can't be const. canonical then resolves links in the temp path: canReplace refuses a
        // folder reached through a link, so a linked temp folder would otherwise fail the one case
        // that must pass.
        root = fs::canonical(::mkdtemp(pattern.data()));
    }
    // remove_all deletes links themselves without following them, so the links made by the tests
    // can't lead it out of root.
    ~UpdateFolderTest() override { fs::remove_all(root); }

    // Gives back the folder it was handed, so a test can install and name the path in one line.
    // The version is fixed at 1.0, which the RunningCopy test relies on.
    fs::path installAt(const fs::path& folder) const
    {
        test::TestBundle::make("1.0", root / "marker").install(folder);
        return folder;
    }

    // Absolute and free of links; paths built on it stay so unless a test adds a link or a .. on
    // purpose.
    fs::path root;
};

TEST_F(UpdateFolderTest, CanReplaceOnlyARealUserInstallFolder)
{
    const fs::path installed = installAt(root / "apps" / "Tamblor");
    const fs::path buildTree = root / "build";
    fs::create_directories(buildTree / "bin");
    Files::writeAtomically(buildTree / "bin" / "tamblor", "program");
    // Starts as a complete install and loses just its program, so a refusal can't come from a
    // missing bundle.json.
    const fs::path noProgram = installAt(root / "other" / "Tamblor");
    fs::remove(noProgram / "bin" / "tamblor");
    // Both links lead to the install folder that is accepted under its real path. What is refused
    // is the way there: first a linked parent, then a link as the last part.
    fs::create_directory_symlink(root / "apps", root / "linked-apps");
    fs::create_directory_symlink(installed, root / "TamblorLink");

    // One folder passes and nine don't. Joining paths with / doesn't normalise them, so the .. in
    // the sixth case reaches canReplace as written.
    const struct {
        const char* what;
        fs::path folder;
        bool replaceable;
    } cases[] = {
        {"install folder", installed, true},
        {"build tree without bundle.json", buildTree, false},
        {"no bin/tamblor", noProgram, false},
        {"reached through a linked folder", root / "linked-apps" / "Tamblor", false},
        {"the folder is a link", root / "TamblorLink", false},
        {"with a .. on the way", root / "apps" / ".." / "apps" / "Tamblor", false},
        {"relative", fs::path("apps") / "Tamblor", false},
        {"missing", root / "nowhere", false},
        {"system folder", "/usr", false},
        {"file system root", "/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdater::canReplace(c.folder), c.replaceable) << c.what;

    // A complete install folder under /usr (made only where this test may write there).
    if (::access("/usr/local/share", W_OK) == 0) {
        // This folder lies outside root, so the fixture's destructor won't remove it and the test
        // has to do so itself.
        std::string pattern = "/usr/local/share/tamblor-test-XXXXXX";
        const fs::path system = ::mkdtemp(pattern.data());
        installAt(system / "Tamblor");
        // EXPECT rather than ASSERT: a failure here must not return from the test before the
        // folder is removed.
        EXPECT_FALSE(AppUpdater::canReplace(system / "Tamblor"));
        fs::remove_all(system);
    }
}

// Whichever of the program's files runs the update (the tray application runs in a part), the copy
// it replaces is the whole install folder, whose bundle.json names its version.
TEST_F(UpdateFolderTest, TheRunningCopyIsTheWholeInstallFolderFromEachExecutable)
{
    const fs::path installed = installAt(root / "apps" / "Tamblor");
    // The executables lie at different depths, one folder down for bin and two for
    // libexec/tamblor, so going up a fixed number of parents would give a wrong install folder for
    // some of them.
    for (const char* executable : {"bin/tamblor", "libexec/tamblor/tamblor-desktop", "libexec/tamblor/tamblor-cli"}) {
        const RunningCopy copy = RunningCopy::at(installed / executable);
        EXPECT_EQ(copy.installFolder, installed) << executable;
        EXPECT_EQ(copy.version, "1.0") << executable;
    }
}

// The identities an executable carries are read in pieces: one cut in two by a piece's end is still
// found once, wherever it lies in a file larger than a piece.
TEST_F(UpdateFolderTest, ReadsEveryBuildIdentityOfAFileWhereverItLies)
{
    // An identity is the 14 characters of "tamblor build " and 64 lower-case hex digits, 78 bytes
    // in all. The second differs from the first in its digits alone.
    const std::string a = "tamblor build " + std::string(64, 'a');
    const std::string b = "tamblor build " + std::string(63, 'b') + "c";
    // The offsets below are set around this size, 1048576 bytes. With piece - 1 bytes of filler
    // the identity has one byte before the boundary and 77 after it; with piece + 40 it runs from
    // 40 to 118 bytes past the boundary.
    constexpr std::size_t piece = 1 << 20;
    // In the case with two identities far apart, the filler is shortened by a.size(), so the
    // second starts at exactly 2 * piece + 40. The last three cases hold near misses: 63 digits
    // and then the file's end, a g among the digits, and capitals.
    const struct {
        const char* what;
        std::string contents;
        // A set, so the same identity found twice in a file counts once.
        std::set<std::string> found;
    } cases[] = {
        {"one, at the start", a + std::string(100, '\0'), {a}},
        {"the same twice", a + "\n" + a, {a}},
        {"two builds", a + "\n" + b, {a, b}},
        {"just before the first piece's end", std::string(piece - 1, 'x') + a + "\n", {a}},
        {"at the first piece's end", std::string(piece, 'x') + a, {a}},
        {"across the first read's end", std::string(piece + 40, 'x') + a, {a}},
        {"the second across the second read's end", a + std::string(2 * piece + 40 - a.size(), '\0') + b, {a, b}},
        {"cut short at the end", "x" + a.substr(0, a.size() - 1), {}},
        {"a digit that isn't one", "tamblor build " + std::string(63, 'a') + "g", {}},
        {"upper case digits", "tamblor build " + std::string(64, 'A'), {}},
    };
    for (const auto& c : cases) {
        Files::writeAtomically(root / "program", c.contents);
        EXPECT_EQ(BuildIdentities::in(root / "program"), c.found) << c.what;
    }
}

TEST_F(UpdateFolderTest, RemovesOnlyTheHiddenCopiesBesideAnInstallFolder)
{
    const fs::path installed = installAt(root / "apps" / "Tamblor");
    const fs::path apps = root / "apps";
    installAt(apps / ".Tamblor-old-1A2B");
    // Has no bundle.json, as when a copy was broken off: removal must go by the name and not ask
    // for a complete install.
    fs::create_directories(apps / ".Tamblor-update-3C4D" / "bin");
    Files::writeAtomically(apps / ".Tamblor-update-3C4D" / "bin" / "x", "half copied");
    Files::writeAtomically(apps / ".Tamblor-update-file", "a stray file");
    // A link with the hidden name: the link goes, what it points to stays.
    fs::create_directories(root / "keep");
    Files::writeAtomically(root / "keep" / "precious", "mine");
    fs::create_directory_symlink(root / "keep", apps / ".Tamblor-old-link");
    // Shares its beginning, up to ".Tamblor-o", with the names of old copies, so a match on a
    // shorter prefix would wrongly take it.
    Files::writeAtomically(apps / ".Tamblor-other", "not ours");
    Files::writeAtomically(apps / "notes.txt", "not ours");
    // Taken before the clean-up, to show that the install folder keeps its contents and not merely
    // its name.
    const auto installedBefore = test::snapshotOf(installed);

    // Has to exist before the call whose log lines are counted below.
    LogLines log;
    AppUpdater::removeOldCopies(installed);

    // A directory is listed in no fixed order, so the names are compared as a set. Hidden names
    // are listed too.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(apps))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Tamblor", ".Tamblor-other", "notes.txt"}));
    EXPECT_EQ(Files::read(root / "keep" / "precious"), "mine");
    EXPECT_EQ(test::snapshotOf(installed), installedBefore);
    // Each removed entry, be it folder, file or link, is logged exactly once.
    for (const char* name : {".Tamblor-old-1A2B", ".Tamblor-update-3C4D", ".Tamblor-update-file", ".Tamblor-old-link"})
        EXPECT_EQ(log.containing(std::string("[INFO] Removed ") + name + " left by an update").size(), 1u) << name;
}

TEST_F(UpdateFolderTest, RemovesNothingOutsideAnInstallFolder)
{
    // A build tree or a system install: its parent isn't the program's to tidy.
    const fs::path buildTree = root / "build";
    fs::create_directories(buildTree / "bin");
    // Lies beside the build tree and has a name that would be removed next to an install folder,
    // so it survives just because buildTree isn't one.
    fs::create_directories(root / ".Tamblor-old-5E6F");
    AppUpdater::removeOldCopies(buildTree);
    // An empty argument must do nothing and must not throw.
    AppUpdater::removeOldCopies({});
    EXPECT_TRUE(fs::exists(root / ".Tamblor-old-5E6F"));
}

TEST_F(UpdateFolderTest, ChecksEveryFileOfACopyOnDisk)
{
    // Many files in nested folders, as a real install folder has.
    test::TestBundle bundle = test::TestBundle::make("1.1", root / "marker");
    for (int i = 0; i < 60; ++i)
        bundle.files["lib/" + std::to_string(i % 3) + "/part-" + std::to_string(i)] = {std::to_string(i), 0644};
    // The manifest and its signature are written after the install, and the signature covers
    // exactly the text that goes into MANIFEST.
    const fs::path copy = root / "copy";
    bundle.install(copy);
    const test::ReleaseKey key;
    const std::string manifest = bundle.manifest().text();
    Files::writeAtomically(copy / "MANIFEST", manifest);
    Files::writeAtomically(copy / "MANIFEST.sig", key.sign(manifest));
    // The untouched copy has to pass first, so that the refusal below can be put down to the one
    // changed file.
    EXPECT_NO_THROW(AppUpdater::verify(copy, "1.1", key.publicKeyText()));

    // Number 59 is the last file made, and 59 % 3 puts it in lib/2. A check that stops early or
    // skips nested folders would miss it.
    Files::writeAtomically(copy / "lib" / "2" / "part-59", "changed");
    // Sets the listed mode again after the rewrite, leaving the contents as the difference.
    fs::permissions(copy / "lib" / "2" / "part-59", fs::perms(0644));
    // Caught by hand because the reason matters, not just the type: the description must be the
    // one for a changed file.
    try {
        AppUpdater::verify(copy, "1.1", key.publicKeyText());
        ADD_FAILURE() << "a changed file passed";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.description(), UpdateError::notSigned(UpdateError::Mismatch::changedFile).description());
    }
}

TEST_F(UpdateFolderTest, AnArchiveMayHoldNoMoreThanItsFilesFill)
{
    // Headers that carry more than names: the reader would have to take all of it in.
    test::TestBundle bundle = test::TestBundle::make("1.1", root / "marker");
    for (int i = 0; i < 24; ++i)
        bundle.files["lib/part-" + std::to_string(i)] = {std::to_string(i), 0644};
    const test::ReleaseKey key;
    std::vector<test::ArchiveEntry> entries = bundle.archiveEntries(key);
    const fs::path archive = root / "Tamblor-1.1.tar.xz";
    test::writeArchive(archive, entries);
    // The same entries pass before the attributes are added, so neither key, version nor file list
    // can cause the later refusal.
    EXPECT_EQ(UpdateArchive::check(archive, key.publicKeyText(), "1.1").manifest.text(), bundle.manifest().text());

    for (auto& entry : entries)
        if (entry.name.starts_with("Tamblor/lib/part-"))
            entry.attribute = std::string(256 * 1024, 'x');
    // Adds 24 attributes of 256 KiB, 6 MiB together, to files of one or two bytes. Contents and
    // manifest stay as they were signed, so the files themselves all still match.
    test::writeArchive(archive, entries);
    try {
        UpdateArchive::check(archive, key.publicKeyText(), "1.1");
        ADD_FAILURE() << "an archive larger than its files passed";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.description(), UpdateError::notSigned(UpdateError::Mismatch::unaccountedData).description());
    }
}

TEST_F(UpdateFolderTest, AFileLargerThanListedIsRefusedFromItsHeader)
{
    // The last file grows past its listed size, and the archive ends before its data does: the
    // check stops at the header, so it never reaches the missing end.
    const test::TestBundle bundle = test::TestBundle::make("1.1", root / "marker");
    const test::ReleaseKey key;
    std::vector<test::ArchiveEntry> entries = bundle.archiveEntries(key);
    const auto notes = std::find_if(entries.begin(), entries.end(),
        [](const test::ArchiveEntry& entry) { return entry.name == "Tamblor/share/tamblor/notes.txt"; });
    // The lines below write through this iterator, so the test has to stop here if the entry isn't
    // found.
    ASSERT_NE(notes, entries.end());
    // Grows by 8 MiB after archiveEntries has made the entries, so the signed manifest still lists
    // the old size.
    notes->contents.append(8 * 1024 * 1024, '\0');
    // Moves this entry to the end and keeps the others in order. It must follow the append, since
    // notes then points at whichever entry took its place.
    std::rotate(notes, notes + 1, entries.end());
    const fs::path archive = root / "Tamblor-1.1.tar.xz";
    test::writeArchive(archive, entries);
    // Reading on through the data would run into the cut and fail for another reason, so the
    // changedFile description below shows that the size was checked first.
    fs::resize_file(archive, fs::file_size(archive) - 64);
    try {
        UpdateArchive::check(archive, key.publicKeyText(), "1.1");
        ADD_FAILURE() << "a file larger than listed passed";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.description(), UpdateError::notSigned(UpdateError::Mismatch::changedFile).description());
    }
}

TEST(UpdateJustInstalledTest, AnswersTheRunningVersionOnlyAndAlwaysClears)
{
    // An empty stored value means the key is never set. The last case stores the number 1.1, which
    // looks like the running version but isn't text, so it gives no answer.
    const struct {
        const char* what;
        std::optional<nlohmann::ordered_json> stored;
        std::optional<std::string> answer;
    } cases[] = {
        {"the running version", "1.1", "1.1"},
        {"another version (the new copy never started)", "1.2", std::nullopt},
        {"nothing stored", std::nullopt, std::nullopt},
        {"not a text", 1.1, std::nullopt},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so a value one case failed to clear can't reach the next.
        MemoryUserDefaults defaults;
        if (c.stored)
            defaults.setValue("updateJustInstalled", *c.stored);
        EXPECT_EQ(AppUpdater::takeJustInstalled(defaults, "1.1"), c.answer) << c.what;
        // Checked after the answer: even a value that was refused is gone, so an announcement
        // can't turn up at a later start.
        EXPECT_FALSE(defaults.value("updateJustInstalled").has_value()) << c.what;
    }
}

TEST(UpdateManifestTest, ReadsOnlyWellFormedManifests)
{
    // Well formed is enough here, as no file is hashed against it.
    const std::string sum(64, '0');
    // The path comes last on its line and runs to the line's end, which is how "a b.txt" can hold
    // a space.
    const std::string good = "tamblor-manifest 2\nversion 1.1\nfile 0755 1048576 " + sum + " bin/tamblor\nfile 0644 0 "
        + sum + " share/a b.txt\n";
    const auto manifest = UpdateManifest::parse(good);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->version, "1.1");
    EXPECT_EQ(manifest->files.at("bin/tamblor"), (UpdateManifest::File{sum, 0755, 1048576}));
    EXPECT_EQ(manifest->files.at("share/a b.txt"), (UpdateManifest::File{sum, 0644, 0}));
    // Writing a parsed manifest must give back the same bytes, because signatures are made over
    // the text.
    EXPECT_EQ(manifest->text(), good);
    EXPECT_EQ(manifest->folders(), (std::set<std::string>{"bin", "share"}));

    // Builds a manifest with one file line whose other fields are good, so each broken case
    // differs in the field it names.
    const auto line = [&](const std::string& mode, const std::string& digest, const std::string& path,
                          const std::string& size = "12") {
        return "tamblor-manifest 2\nversion 1\nfile " + mode + " " + size + " " + digest + " " + path + "\n";
    };
    // Sizes are tested at their edges: 1099511627777 is one over 2^40, and 18446744073709551617 is
    // 2^64 + 1, which would pass as 1 if it were allowed to wrap.
    const struct {
        const char* what;
        std::string text;
    } broken[] = {
        {"other header", "tamblor-manifest 3\nversion 1\n"},
        {"the form without sizes", "tamblor-manifest 1\nversion 1\nfile 0644 " + sum + " a\n"},
        {"no version", "tamblor-manifest 2\n"},
        {"empty version", "tamblor-manifest 2\nversion \n"},
        {"Windows line ends", "tamblor-manifest 2\r\nversion 1\r\n"},
        {"three-digit mode", line("755", sum, "a")},
        {"non-octal mode", line("0789", sum, "a")},
        {"no size", "tamblor-manifest 2\nversion 1\nfile 0644 " + sum + " a\n"},
        {"size with a leading zero", line("0644", sum, "a", "012")},
        {"negative size", line("0644", sum, "a", "-1")},
        {"size with a sign", line("0644", sum, "a", "+1")},
        {"size not a number", line("0644", sum, "a", "1k")},
        {"size over a terabyte", line("0644", sum, "a", "1099511627777")},
        {"size past 64 bits", line("0644", sum, "a", "18446744073709551617")},
        {"short digest", line("0644", sum.substr(1), "a")},
        {"upper-case digest", line("0644", std::string(64, 'A'), "a")},
        {"absolute path", line("0644", sum, "/etc/a")},
        {"climbing path", line("0644", sum, "bin/../../a")},
        {"dot part", line("0644", sum, "./a")},
        {"empty part", line("0644", sum, "bin//a")},
        {"no path", line("0644", sum, "")},
        {"lists itself", line("0644", sum, "MANIFEST")},
        {"lists its signature", line("0644", sum, "MANIFEST.sig")},
        {"same path twice", line("0644", sum, "a") + "file 0644 1 " + sum + " a\n"},
        {"blank line", line("0644", sum, "a") + "\n"},
    };
    for (const auto& c : broken)
        EXPECT_FALSE(UpdateManifest::parse(c.text).has_value()) << c.what;
    // The limit itself, 2^40, is allowed. This also shows that the line template is accepted when
    // its fields are good.
    EXPECT_TRUE(UpdateManifest::parse(line("0644", sum, "a", "1099511627776")).has_value()) << "a terabyte";
}

// verify has three answers: true for a match, false for a readable key that doesn't match, and
// nullopt when the key can't be read, so a bad key isn't mistaken for a bad signature.
TEST(UpdateManifestTest, AKeyItCantReadIsNoKey)
{
    const test::ReleaseKey key;
    const std::string text = "tamblor-manifest 2\nversion 1\n";
    const std::string signature = key.sign(text);
    const std::string good = key.publicKeyText();
    EXPECT_EQ(ManifestSignature::verify(text, signature, good), true);
    // One added space is enough to break the match, while the key stays readable.
    EXPECT_EQ(ManifestSignature::verify(text + " ", signature, good), false);

    // Mostly base64 with misplaced or surplus padding, such as "AA==AA==" with padding in the
    // middle, along with characters outside the alphabet and a length that isn't a multiple of
    // four.
    const char* unreadable[] = {"", "=", "==", "====", "========", "A===", "AA==AA==", "AAAA====", "!!!!", "AAA"};
    for (const char* publicKey : unreadable)
        EXPECT_EQ(ManifestSignature::verify(text, signature, publicKey), std::nullopt) << publicKey;
    // Made from a real key. Dropping four characters takes away a whole base64 group, so the rest
    // can still decode and has to be refused for its length.
    const struct {
        const char* what;
        std::string publicKey;
    } damaged[] = {
        {"cut short", good.substr(0, good.size() - 4)},
        {"padding added", good + "===="},
        {"another key's prefix", good.substr(0, 12)},
    };
    for (const auto& c : damaged)
        EXPECT_EQ(ManifestSignature::verify(text, signature, c.publicKey), std::nullopt) << c.what;
}

} // namespace
