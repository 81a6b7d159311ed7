#include "platform/linux/XdgAutostartLoginItem.h"

#include "settings/Paths.h"
#include "support/Files.h"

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

TEST_F(XdgAutostartLoginItemTest, RegistersAndUnregistersAnAutostartEntry)
{
    XdgAutostartLoginItem item(root / "autostart", "/opt/Tam blor/tamblor");
    EXPECT_FALSE(item.isRegistered());
    EXPECT_FALSE(item.isSwitchedOffByDesktop()) << "no entry is no entry switched off";
    item.registerItem();
    EXPECT_TRUE(item.isRegistered());
    EXPECT_EQ(Files::read(root / "autostart" / "tamblor.desktop"),
        "[Desktop Entry]\nType=Application\nName=Tamblor\nComment=Hold-to-talk dictation\n"
        "Exec=\"/opt/Tam blor/tamblor\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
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
