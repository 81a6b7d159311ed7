/*
 * Checks how desktop entries are found by id, window class and name, which entries can be
 * launched, how names are localised, and which folders are searched. The fixture gives each test
 * its own temporary tree of three application folders, and the tests write entry files there and
 * query an index built over them. The order user, system, flatpak matters, as an earlier folder
 * wins when ids clash. The last two tests need no tree: one reads the folder list from environment
 * variables, the other holds the simulated index to the same matching rules.
 */
#include "platform/linux/XdgApplicationIndex.h"
#include "platform/sim/SimApplicationIndex.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tamblor;
namespace fs = std::filesystem;

namespace {

class XdgApplicationIndexTest : public ::testing::Test {
protected:
    fs::path root;
    fs::path user;
    fs::path system;
    fs::path flatpak;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string of its
        // own.
        std::string pattern = (fs::temp_directory_path() / "tamblor-apps-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        user = root / "home/applications";
        system = root / "usr/applications";
        flatpak = root / "flatpak/applications";
        for (const fs::path& folder : {user, system, flatpak})
            fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        Files::writeAtomically(file, text);
    }
    static std::string entry(const std::string& name, const std::string& more = {})
    {
        // `more` lands inside the [Desktop Entry] group, right after Exec, so each key passed in
        // must end with its own newline.
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=x\n" + more;
    }
    XdgApplicationIndex index(const std::string& locale = "C")
    {
        return XdgApplicationIndex({user, system, flatpak}, locale);
    }
};

TEST_F(XdgApplicationIndexTest, FindsEntriesByIdWindowClassAndName)
{
    write(system / "org.gnome.Terminal.desktop", entry("Terminal", "Name[de]=Terminal DE\nIcon=utilities-terminal\n"));
    write(system / "jetbrains-idea.desktop", entry("IntelliJ IDEA", "StartupWMClass=jetbrains-idea\n"));
    // A subfolder becomes part of the id, with a dash for the slash: kde/konsole.desktop is looked
    // up as "kde-konsole".
    write(system / "kde/konsole.desktop", entry("Konsole"));
    write(flatpak / "org.mozilla.Thunderbird.desktop", entry("Thunderbird", "StartupWMClass=thunderbird\n"));
    // The text is a valid entry, so only the file's extension can keep it out of the index.
    write(system / "notes.txt", entry("Not an entry"));
    XdgApplicationIndex apps = index();

    const auto terminal = apps.byId("org.gnome.Terminal");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->name, "Terminal");
    // The index was built for locale "C", so the Name[de] line is not taken.
    EXPECT_EQ(terminal->localizedName, "");
    EXPECT_EQ(terminal->icon, "utilities-terminal");
    EXPECT_EQ(terminal->file, system / "org.gnome.Terminal.desktop");
    // An id may carry the .desktop suffix and may differ in case.
    EXPECT_EQ(apps.byId("org.gnome.Terminal.desktop"), terminal);
    EXPECT_EQ(apps.byId("ORG.GNOME.TERMINAL"), terminal);
    EXPECT_EQ(apps.byId("kde-konsole")->name, "Konsole");
    EXPECT_EQ(apps.byWindowClass("jetbrains-idea")->id, "jetbrains-idea");
    EXPECT_EQ(apps.byWindowClass("thunderbird")->id, "org.mozilla.Thunderbird");
    EXPECT_FALSE(apps.byWindowClass("Thunderbird")) << "the window class is matched exactly";
    // Terminal and Konsole set no StartupWMClass; an empty query must not match them.
    EXPECT_FALSE(apps.byWindowClass(""));
    EXPECT_EQ(apps.byName("intellij idea")->id, "jetbrains-idea");
    EXPECT_FALSE(apps.byId("notes"));
    EXPECT_FALSE(apps.byId(""));
}

TEST_F(XdgApplicationIndexTest, EarlierFoldersWinAndHiddenEntriesHide)
{
    write(user / "org.gnome.Geary.desktop", entry("My Geary"));
    write(system / "org.gnome.Geary.desktop", entry("Geary"));
    // Hidden=true in the user's folder masks the system entry of the same id as well, for lookups
    // by id and by name.
    write(user / "org.gnome.Evolution.desktop", entry("Evolution", "Hidden=true\n"));
    write(system / "org.gnome.Evolution.desktop", entry("Evolution"));
    write(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=https://example.com\n");
    // The Name of a later group must not replace the one from [Desktop Entry].
    write(system / "other-group.desktop",
        "[Desktop Entry]\nType=Application\nName=Real\n[Desktop Action new]\nName=Fake\n");
    XdgApplicationIndex apps = index();
    EXPECT_EQ(apps.byId("org.gnome.Geary")->name, "My Geary");
    EXPECT_FALSE(apps.byId("org.gnome.Evolution"));
    EXPECT_FALSE(apps.byName("Evolution"));
    EXPECT_FALSE(apps.byId("link"));
    EXPECT_EQ(apps.byId("other-group")->name, "Real");
}

TEST_F(XdgApplicationIndexTest, TheLaunchableListLeavesOutWhatIsNotShownAndKeepsFolderOrder)
{
    write(user / "org.gnome.Geary.desktop", entry("My Geary"));
    write(system / "org.gnome.Geary.desktop", entry("Geary"));
    write(system / "a-handler.desktop", entry("URL handler", "NoDisplay=true\n"));
    write(system / "shown.desktop", entry("Shown", "NoDisplay=false\n"));
    write(system / "gone.desktop", entry("Gone", "Hidden=true\n"));
    write(flatpak / "org.mozilla.Thunderbird.desktop", entry("Thunderbird"));
    XdgApplicationIndex apps = index();

    std::vector<std::string> ids;
    for (const DesktopEntry& app : apps.launchable())
        ids.push_back(app.id);
    // Geary is listed once, from the user's folder, although the system folder has it too.
    EXPECT_EQ(ids, (std::vector<std::string>{"org.gnome.Geary", "shown", "org.mozilla.Thunderbird"}));
    // A NoDisplay entry still names a running application.
    ASSERT_TRUE(apps.byId("a-handler"));
    EXPECT_TRUE(apps.byId("a-handler")->noDisplay);
}

TEST_F(XdgApplicationIndexTest, LocalisedNames)
{
    write(system / "files.desktop",
        entry("Files", "Name[de]=Dateien\nName[de_AT]=Dateien AT\nName[sr@latin]=Datoteke\nName[fr]=Fichiers\n"));
    // The file holds \t, \s and a doubled backslash as text; reading the value turns them into a
    // tab, a space and one backslash.
    write(system / "escaped.desktop", entry("Tab\\tand\\sspace\\\\"));
    // The most specific key wins, then less specific ones are tried: de_DE has no key here and
    // falls back to de, while sr_RS with @latin drops the country and finds sr@latin. Without a
    // match the localised name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "Dateien"},
        {"de_AT.UTF-8", "Dateien AT"},
        {"sr_RS.UTF-8@latin", "Datoteke"},
        {"fr", "Fichiers"},
        {"C", ""},
        {"", ""},
        {"ja_JP.UTF-8", ""},
    };
    for (const auto& [locale, name] : cases)
        EXPECT_EQ(index(locale).byId("files")->localizedName, name) << locale;
    // A name search covers the localised name too, ignoring case.
    EXPECT_EQ(index("de_DE.UTF-8").byName("dateien")->id, "files");
    EXPECT_EQ(index().byId("escaped")->name, "Tab\tand space\\");
    // The encoding is dropped, and the keys run from most to least specific.
    EXPECT_EQ(XdgApplicationIndex::localeKeys("de_AT.UTF-8@euro"),
        (std::vector<std::string>{"de_AT@euro", "de_AT", "de@euro", "de"}));
}

TEST_F(XdgApplicationIndexTest, NewlyInstalledApplicationsAreFound)
{
    XdgApplicationIndex apps = index();
    // This lookup comes before the file exists, so the same index object has to notice the change
    // later.
    EXPECT_FALSE(apps.byId("com.example.New"));
    write(flatpak / "com.example.New.desktop", entry("New App"));
    // The folder's modification time must change; some file systems count whole seconds.
    fs::last_write_time(flatpak, fs::last_write_time(flatpak) + std::chrono::seconds(5));
    EXPECT_EQ(apps.byId("com.example.New")->name, "New App");
}

TEST_F(XdgApplicationIndexTest, StandardFolders)
{
    // The environment belongs to the whole process, so the old values are kept and put back;
    // nullopt marks a variable that was unset, as opposed to empty.
    const char* names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"};
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : names)
        saved[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;

    ::setenv("HOME", "/home/sam", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    // With both XDG variables unset, the folders come from HOME and the built-in defaults.
    EXPECT_EQ(XdgApplicationIndex::standardFolders(),
        (std::vector<fs::path>{"/home/sam/.local/share/applications", "/usr/local/share/applications",
            "/usr/share/applications", "/home/sam/.local/share/flatpak/exports/share/applications",
            "/var/lib/flatpak/exports/share/applications"}));
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    ::setenv("XDG_DATA_DIRS", "/var/lib/flatpak/exports/share:relative::/usr/share/", 1);
    // A relative XDG_DATA_HOME counts as unset, and relative or empty parts of XDG_DATA_DIRS are
    // skipped. The flatpak folder named there keeps its early place and is not added again at the
    // end.
    EXPECT_EQ(XdgApplicationIndex::standardFolders(),
        (std::vector<fs::path>{"/home/sam/.local/share/applications", "/var/lib/flatpak/exports/share/applications",
            "/usr/share/applications", "/home/sam/.local/share/flatpak/exports/share/applications"}));

    // The checks above are EXPECTs, which carry on after a failure, so this restoring still runs.
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

TEST(SimApplicationIndexTest, MatchesLikeTheRealIndex)
{
    SimApplicationIndex apps;
    apps.add({"org.gnome.Nautilus", "Files", "Dateien", "", "", {}});
    EXPECT_EQ(apps.byId("org.gnome.nautilus.desktop")->name, "Files");
    EXPECT_EQ(apps.byName("DATEIEN")->id, "org.gnome.Nautilus");
    // The entry added above has empty fields, yet an empty window class finds nothing.
    EXPECT_FALSE(apps.byWindowClass(""));
}

} // namespace
