// The Settings tab's controls against a real config.json: each change edits only its own bytes
// (layout, unknown keys and non-ASCII text kept), a reload brings the value back into the
// control, and a file that can't take the change stays as it was while the control snaps back.
#include "SettingsTestSupport.h"

#include "panel/FakePanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/Switch.h"
#include "panel/kit/TextLabel.h"
#include "panel/settings/PhraseListRow.h"
#include "panel/settings/SettingsTab.h"
#include "settings/Config.h"
#include "settings/ConfigPatcher.h"
#include "settings/Paths.h"
#include "support/VirtualScheduler.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tamblor {
namespace {

using State = PanelModel::State;

// The shell's part as the page relies on it: a patch goes into config.json through
// ConfigPatcher; the settings are loaded again and copied into the model; a failure leaves the
// model alone and raises the alert.
class FileShell final : public SettingsPanelActions, public ProgramPanelActions {
public:
    explicit FileShell(PanelModel& model)
        : m_model(model)
    {
    }

    std::vector<std::string> alerts;

    void reload()
    {
        const Config config = Config::load();
        m_model.modify([&](State& s) {
            s.sounds = config.ui.sounds;
            s.aboutMe = config.cleanup.aboutMe;
            s.sendCommands = config.output.sendCommands;
            s.inboxKeepDays = config.inbox.keepDays;
            s.historyPaused = config.history.paused;
            s.cleanupEnabled = config.cleanup.enabled;
        });
    }

    void patch(const std::vector<ConfigPatcher::Patch>& patches) override
    {
        try {
            ConfigPatcher::apply(patches);
        } catch (const Error& error) {
            alerts.push_back("Couldn't update config.json: " + error.description());
            return;
        }
        reload();
    }
    void setLanguageMode(const std::string&) override {}
    void selectModel(const std::string&) override {}
    void setOutputLanguage(const std::string&) override {}
    void setPillPosition(const std::string&) override {}
    bool setNoteHotkey(const std::string&) override { return true; }
    void selectEditModel(const std::string&) override {}
    void saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>&) override {}
    void setHistoryKeepDays(std::int64_t) override {}
    void toggleFavorite(const std::string&) override {}
    void setEnabled(bool) override {}
    void setPillLook(const std::string&) override {}
    void resetSpend() override {}
    void chooseAppForStyle() override {}

    void refreshPanel() override { reload(); }
    void showWelcome() override {}
    void quit() override {}

    // What the page asks of the other areas goes nowhere.
    FakePanelActions others;
    PanelActions actions{*this, others, others, others, others, others, others, others, others, others, others, *this};

private:
    PanelModel& m_model;
};

// A settings folder of the test's own, set before anything asks where the settings live.
const std::filesystem::path& settingsFolder()
{
    static QTemporaryDir folder;
    static const bool set = [] {
        setenv("CORVELA_CONFIG_DIR", folder.path().toUtf8().constData(), 1);
        return true;
    }();
    (void)set;
    static const std::filesystem::path path = folder.path().toStdString();
    return path;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Written by hand: odd spacing, a key the program doesn't know, text that isn't ASCII.
const std::string handWritten = "{\n"
                                "  \"hotkey\" :   \"right_option\",\n"
                                "\t\"ui\": { \"sounds\":true,  \"wobble\": [1, 2] },\n"
                                "  \"cleanup\": {\"aboutMe\": \"Zoë in Malmö\", \"enabled\" : true},\n"
                                "  \"output\": {\n"
                                "      \"sendCommands\": [\"send message\"]\n"
                                "  },\n"
                                "  \"myOwnNote\": \"keep me ✓\"\n"
                                "}\n";

class SettingsRealFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        settingsFolder();
        test::ensureViewApplication();
    }

    void SetUp() override
    {
        ASSERT_EQ(Paths::configFile(), settingsFolder() / "config.json");
        writeFile(Paths::configFile(), handWritten);
        shell.reload();
        model.setActions(&shell.actions);
        tab = new SettingsTab(model, nullptr);
        root.setFixedWidth(360);
        (new QVBoxLayout(&root))->addWidget(tab);
        test::showInPanel(root);
        scheduler.runPending();
    }

    void settle() { scheduler.runPending(); }

    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    FileShell shell{model};
    QWidget root;
    SettingsTab* tab = nullptr;
};

// What an edit took out of a text and put in, between the longest common start and end.
std::pair<std::string, std::string> difference(const std::string& before, const std::string& after)
{
    std::size_t start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start])
        ++start;
    std::size_t end = 0;
    while (end < before.size() - start && end < after.size() - start
        && before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    return {before.substr(start, before.size() - start - end), after.substr(start, after.size() - start - end)};
}

// The file with `from` replaced by `to`, once.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST_F(SettingsRealFile, EachChangeEditsOnlyItsOwnBytes)
{
    const auto sounds = test::named<Switch>(*tab, QStringLiteral("ui.sounds"));
    test::click(sounds);
    settle();
    EXPECT_EQ(readFile(Paths::configFile()), replaced(handWritten, "\"sounds\":true", "\"sounds\":false"));
    EXPECT_FALSE(sounds->isChecked());
    // Two flips give the original file back.
    test::click(sounds);
    settle();
    EXPECT_EQ(readFile(Paths::configFile()), handWritten);
    EXPECT_TRUE(sounds->isChecked());

    auto* send = test::named<PhraseListRow>(*tab, QStringLiteral("output.sendCommands"));
    send->edit();
    send->field()->setText(QStringLiteral("send it, abschicken ✓"));
    send->save();
    settle();
    // Only the list's own bytes changed.
    const auto [removed, added] = difference(handWritten, readFile(Paths::configFile()));
    EXPECT_NE(std::string("[\"send message\"]").find(removed), std::string::npos) << removed;
    EXPECT_EQ(Config::load().output.sendCommands, (std::vector<std::string>{"send it", "abschicken ✓"}));
    EXPECT_EQ(send->summaryLabel()->text().toStdString(), "“send it”, “abschicken ✓”");
}

TEST_F(SettingsRealFile, ATextADayCountAndAMissingSection)
{
    auto* edit = test::named(*tab, QStringLiteral("aboutMeEdit"));
    test::click(edit);
    test::named<QPlainTextEdit>(*tab, QStringLiteral("cleanup.aboutMe.field"))
        ->setPlainText(QStringLiteral("Zoë, \"Malmö\"\n"));
    test::click(test::named(*tab, QStringLiteral("cleanup.aboutMe")));
    settle();
    std::string expected = replaced(handWritten, "\"Zoë in Malmö\"", "\"Zoë, \\\"Malmö\\\"\"");
    EXPECT_EQ(readFile(Paths::configFile()), expected);
    EXPECT_EQ(model->aboutMe, "Zoë, \"Malmö\"");

    // No inbox section yet: it is added, and nothing else moves.
    test::choose(test::named<MenuPicker>(*tab, QStringLiteral("inbox.keepDays")), "30");
    settle();
    const std::string withInbox = readFile(Paths::configFile());
    const auto [removed, added] = difference(expected, withInbox);
    EXPECT_EQ(removed, "");
    EXPECT_NE(added.find("\"inbox\""), std::string::npos) << added;
    EXPECT_EQ(Config::load().inbox.keepDays, 30);
    EXPECT_EQ(test::named<MenuPicker>(*tab, QStringLiteral("inbox.keepDays"))->current(), "30");
    EXPECT_NE(withInbox.find("\"myOwnNote\": \"keep me ✓\""), std::string::npos);
}

TEST_F(SettingsRealFile, AFileThatCannotTakeTheChangeStaysAndTheControlSnapsBack)
{
    const std::string broken
        = replaced(handWritten, "\"cleanup\": {\"aboutMe\": \"Zoë in Malmö\", \"enabled\" : true}", "\"cleanup\": 5");
    writeFile(Paths::configFile(), broken);
    auto* enabled = test::named<Switch>(*tab, QStringLiteral("cleanup.enabled"));
    ASSERT_TRUE(enabled->isChecked());
    test::click(enabled);
    settle();
    EXPECT_EQ(readFile(Paths::configFile()), broken);
    ASSERT_EQ(shell.alerts.size(), 1u);
    EXPECT_TRUE(shell.alerts[0].starts_with("Couldn't update config.json: ")) << shell.alerts[0];
    EXPECT_TRUE(enabled->isChecked());
}

} // namespace
} // namespace tamblor
