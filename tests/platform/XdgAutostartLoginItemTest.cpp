#include "platform/linux/XdgAutostartLoginItem.h"

#include "settings/Paths.h"
#include "support/Files.h"
#include "CommandOutput.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tamblor;

namespace {

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-autostart-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
};

// A menu entry as the desktop's menu has it, with a second group.
const std::string menuEntry = "[Desktop Entry]\nType=Application\nName=Tamblor\nComment=Hold a key, speak\n"
                              "Exec=tamblor\nTryExec=tamblor\nIcon=tamblor\nTerminal=false\n"
                              "\n[Desktop Action Check]\nName=Check\nExec=tamblor --check\n";

// Undoes what a desktop does with an Exec line of one quoted argument: the string escapes first,
// then the quoting, then %%.
std::string execArgument(const std::string& value)
{
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
        } else {
            unescaped += value[i];
        }
    }
    EXPECT_TRUE(unescaped.size() >= 2 && unescaped.front() == '"' && unescaped.back() == '"') << unescaped;
    std::string argument;
    for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped[i] == '\\')
            ++i;
        else if (unescaped[i] == '%')
            ++i; // "%%"
        argument += unescaped[i];
    }
    return argument;
}

TEST_F(XdgAutostartLoginItemTest, QuotesTheProgramPathByTheDesktopEntryRules)
{
    struct Row {
        std::string path;
        std::string exec;
    };
    for (const Row& row : {
             Row{"/usr/bin/tamblor", R"("/usr/bin/tamblor")"},
             Row{"/home/ann/My Apps/tamblor", R"("/home/ann/My Apps/tamblor")"},
             Row{"/opt/$HOME/`x`/tamblor", R"("/opt/\\$HOME/\\`x\\`/tamblor")"},
             Row{R"(/opt/a"b\c/tamblor)", R"("/opt/a\\"b\\\\c/tamblor")"},
             Row{"/opt/100%/tamblor", R"("/opt/100%%/tamblor")"},
             Row{"/opt/new\nline/tamblor", R"("/opt/new\nline/tamblor")"},
         }) {
        EXPECT_EQ(XdgAutostartLoginItem::quotedExecArgument(row.path), row.exec) << row.path;
        EXPECT_EQ(execArgument(row.exec), row.path);
    }
}

// Reading an Exec line back undoes the escapes, the quoting and %%, as desktops do.
TEST_F(XdgAutostartLoginItemTest, ReadsTheProgramAnExecLineStarts)
{
    struct Row {
        std::string exec;
        std::optional<std::string> program;
    };
    for (const Row& row : {
             Row{"tamblor", "tamblor"},
             Row{"/usr/bin/tamblor --check", "/usr/bin/tamblor"},
             Row{R"("/home/ann/My Apps/tamblor" -reverse)", "/home/ann/My Apps/tamblor"},
             Row{R"("/opt/a\\"b\\\\c/tamblor")", R"(/opt/a"b\c/tamblor)"},
             Row{R"("/opt/100%%/tamblor")", "/opt/100%/tamblor"},
             // "\s" is a space of the value, which then parts the arguments.
             Row{R"(/opt/My\sApps/tamblor)", "/opt/My"},
             Row{R"("/opt/unclosed)", std::nullopt},
             Row{"  ", std::nullopt},
         })
        EXPECT_EQ(XdgAutostartLoginItem::execProgram(row.exec), row.program) << row.exec;
    for (const std::string path : {"/usr/bin/tamblor", "/opt/$HOME/`x`/tamblor", R"(/opt/a"b\c/100%/tamblor)"})
        EXPECT_EQ(XdgAutostartLoginItem::execProgram(XdgAutostartLoginItem::quotedExecArgument(path)), path);
}

TEST_F(XdgAutostartLoginItemTest, RegistersAndUnregistersAnAutostartEntry)
{
    XdgAutostartLoginItem item(root / "autostart", "/opt/Tam blor/tamblor", menuEntry);
    EXPECT_FALSE(item.isRegistered());
    EXPECT_FALSE(item.isSwitchedOffByDesktop()) << "no entry is no entry switched off";
    item.registerItem();
    EXPECT_TRUE(item.isRegistered());
    // The menu entry's, with this program in Exec and TryExec, and switched on.
    EXPECT_EQ(Files::read(root / "autostart" / "tamblor.desktop"),
        "[Desktop Entry]\nType=Application\nName=Tamblor\nComment=Hold a key, speak\n"
        "Exec=\"/opt/Tam blor/tamblor\"\nTryExec=/opt/Tam blor/tamblor\nIcon=tamblor\nTerminal=false\n\n"
        "X-GNOME-Autostart-enabled=true\n[Desktop Action Check]\nName=Check\nExec=tamblor --check\n");
    EXPECT_EQ(item.startedProgram(), "/opt/Tam blor/tamblor");
    item.unregisterItem();
    EXPECT_FALSE(item.isRegistered());
    EXPECT_FALSE(std::filesystem::exists(item.file()));
    item.unregisterItem(); // nothing to remove: fine
}

TEST_F(XdgAutostartLoginItemTest, AnEntrySwitchedOffInTheDesktopSettingsIsNotRegisteredUntilRegisteredAgain)
{
    XdgAutostartLoginItem item(root, "/usr/bin/tamblor");
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        Files::writeAtomically(item.file(), item.entryText() + off + "\n");
        EXPECT_FALSE(item.isRegistered()) << off;
        EXPECT_TRUE(item.isSwitchedOffByDesktop()) << off;
        item.registerItem();
        EXPECT_TRUE(item.isRegistered()) << off;
        EXPECT_FALSE(item.isSwitchedOffByDesktop()) << off;
    }
    // A key of that name in another group does not count.
    Files::writeAtomically(item.file(), item.entryText() + "[Desktop Action x]\nHidden=true\n");
    EXPECT_TRUE(item.isRegistered());
}

// The entry says what the desktop's menu entry (resources/tamblor.desktop) says, and desktops accept
// it as it is written for any path.
TEST_F(XdgAutostartLoginItemTest, TheEntryIsTheMenuEntryStartingThisProgram)
{
    const std::string program = "/home/ann/My Apps/100%/tamblor";
    XdgAutostartLoginItem item(root, program);
    item.registerItem();
    std::string expected = Files::read(std::filesystem::path(testSourceDir()) / "resources" / "tamblor.desktop");
    for (const auto& [key, value] :
        {std::pair<std::string, std::string>{"Exec", R"("/home/ann/My Apps/100%%/tamblor")"}, {"TryExec", program}}) {
        const auto at = expected.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        expected.replace(at + 1, expected.find('\n', at + 1) - at - 1, key + "=" + value);
    }
    expected += "X-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(Files::read(item.file()), expected);
    EXPECT_EQ(
        test::commandOutput("desktop-file-validate '" + item.file().string() + "' 2>&1 && echo valid"), "valid\n");
}

// At a start, an entry that is on but starts another copy (the install moved since it was
// registered, or an older version wrote it) is written again for this program; one switched off,
// or one of this program already, is left as it is.
TEST_F(XdgAutostartLoginItemTest, AStartFromAnotherPlaceRewritesAnEntryNamingAnOldPath)
{
    const std::string program = "/opt/New Place/bin/tamblor";
    struct Row {
        const char* name;
        std::optional<std::string> entry; // none: no entry
        std::optional<std::string> earlier; // what followThisProgram() says it started
        bool rewritten;
    };
    const XdgAutostartLoginItem current(root, program, menuEntry);
    for (const Row& row :
        {
            Row{"no entry", std::nullopt, std::nullopt, false},
            Row{"this program's", current.entryText(), std::nullopt, false},
            Row{"a moved install's",
                "[Desktop Entry]\nType=Application\nName=Tamblor\nComment=Hold-to-talk dictation\n"
                "Exec=\"/opt/Old Place/bin/tamblor\"\nX-GNOME-Autostart-enabled=true\n",
                "/opt/Old Place/bin/tamblor", true},
            Row{"a plain path", "[Desktop Entry]\nType=Application\nExec=/usr/bin/tamblor\n", "/usr/bin/tamblor", true},
            Row{"no Exec line", "[Desktop Entry]\nType=Application\nName=Tamblor\n", "", true},
            Row{"switched off", "[Desktop Entry]\nType=Application\nExec=/usr/bin/tamblor\nHidden=true\n", std::nullopt,
                false},
        }) {
        std::filesystem::remove(current.file());
        if (row.entry)
            Files::writeAtomically(current.file(), *row.entry);
        XdgAutostartLoginItem item(root, program, menuEntry);
        EXPECT_EQ(item.followThisProgram(), row.earlier) << row.name;
        const auto now = Files::readIfPresent(item.file());
        EXPECT_EQ(now, row.rewritten ? std::optional<std::string>(item.entryText()) : row.entry) << row.name;
    }
    // Where this program's own file couldn't be read, the entry stays.
    const std::string other = "[Desktop Entry]\nType=Application\nExec=/usr/bin/tamblor\n";
    Files::writeAtomically(current.file(), other);
    XdgAutostartLoginItem unknown(root, "bin/tamblor", menuEntry);
    EXPECT_EQ(unknown.followThisProgram(), std::nullopt);
    EXPECT_EQ(Files::read(current.file()), other);
}

TEST_F(XdgAutostartLoginItemTest, AFolderThatCantBeMadeIsAnError)
{
    Files::writeAtomically(root / "autostart", "a file where the folder should be");
    XdgAutostartLoginItem item(root / "autostart", "/usr/bin/tamblor");
    EXPECT_THROW(item.registerItem(), LoginItem::LoginItemError);
    EXPECT_FALSE(item.isRegistered());
}

TEST_F(XdgAutostartLoginItemTest, TheEntryGoesInTheUsersAutostartFolder)
{
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const XdgAutostartLoginItem item(Paths::autostartDir(), "/usr/bin/tamblor");
    EXPECT_EQ(item.file(), root / "config" / "autostart" / "tamblor.desktop");
}

} // namespace
