// Permission links followed by the application object: the fixed table only, programs started by
// their argument vectors from the search path, never through a shell.
#include "app/AppTestSupport.h"

#include "app/PrivacyLinks.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdlib>

using namespace tamblor;
using namespace tamblor::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class PrivacyLinkAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        settleFirstRun();
        start();
        // The start's own microphone question is answered before a test asks its own.
        startAnswered();
        const char* path = std::getenv("PATH");
        m_path = path ? path : "";
        // A folder whose name a shell would run, holding a sound settings program that records
        // its arguments, one per line.
        tools = home.root / "-x $(touch p) 'q'";
        std::filesystem::create_directories(tools);
        record = home.root / "arguments";
        std::filesystem::remove(record);
        std::filesystem::remove(home.root / "p");
        const auto program = tools / "gnome-control-center";
        Files::writeAtomically(
            program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() + "'\n");
        ::chmod(program.c_str(), 0755);
        ::setenv("PATH", (tools.string() + ":/usr/bin:/bin").c_str(), 1);
        // Where a shell running that name would leave "p".
        ASSERT_EQ(::chdir(home.root.c_str()), 0);
    }
    void TearDown() override { ::setenv("PATH", m_path.c_str(), 1); }

    std::filesystem::path tools;
    std::filesystem::path record;

private:
    std::string m_path;
};

TEST_F(PrivacyLinkAppTest, TheMicrophoneLinkStartsTheInstalledSoundSettingsWithoutAShell)
{
    app->partsForTests().links.openPrivacyLink("Privacy_Microphone");
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(record) && !Files::read(record).empty(); }));
    EXPECT_EQ(Files::read(record), "sound\n");
    EXPECT_FALSE(std::filesystem::exists(home.root / "p"));
}

// The sound settings are another program: the provider keys a user exported for this one stay here.
TEST_F(PrivacyLinkAppTest, TheSoundSettingsStartWithoutTheKeysInTheirEnvironment)
{
    const auto environment = home.root / "environment";
    const auto program = tools / "gnome-control-center";
    Files::writeAtomically(program,
        "#!/bin/sh\nenv > '" + environment.string() + ".part' && mv '" + environment.string() + ".part' '"
            + environment.string() + "'\n");
    ::chmod(program.c_str(), 0755);
    const char* keys[] = {"OPENROUTER_API_KEY", "OPENAI_API_KEY", "GROQ_API_KEY", "ANTHROPIC_API_KEY"};
    for (const char* key : keys)
        ::setenv(key, "sk-exported-secret", 1);
    app->partsForTests().links.openPrivacyLink("Privacy_Microphone");
    for (const char* key : keys)
        ::unsetenv(key);
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(environment); }));
    const std::string seen = Files::read(environment);
    EXPECT_EQ(seen.find("sk-exported-secret"), std::string::npos) << seen;
    EXPECT_NE(seen.find("PATH=" + tools.string()), std::string::npos) << "the rest of the environment is kept";
}

TEST_F(PrivacyLinkAppTest, TheMicrophoneRowOffersTheSoundSettingsOnlyWhereAProgramForThemIsInstalled)
{
    microphone.setPermission(AudioInput::Permission::denied, false);
    app->partsForTests().desktopAccess.checkMicrophone(false).detach();
    ASSERT_TRUE(runUntil([&] { return !app->partsForTests().desktopAccess.microphoneAllowed(); }));
    const auto microphoneRow = [&] {
        app->refreshPanel();
        scheduler.runPending();
        const auto& permissions = app->partsForTests().panelModel->permissions;
        const auto row = std::ranges::find(permissions, std::string("Privacy_Microphone"), &PanelModel::Permission::id);
        EXPECT_NE(row, permissions.end());
        EXPECT_FALSE(row->granted);
        return app->partsForTests().panelModel->soundSettingsAvailable;
    };
    EXPECT_TRUE(microphoneRow());
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(microphoneRow());
    // One installed while the program runs is found the next time the row is drawn.
    ::setenv("PATH", tools.string().c_str(), 1);
    EXPECT_TRUE(microphoneRow());
}

TEST_F(PrivacyLinkAppTest, TheOtherLinksSwitchOnAccessibilityOrExplainAndUnknownOnesDoNothing)
{
    app->partsForTests().links.openPrivacyLink("Privacy_ListenEvent");
    scheduler.runPending();
    EXPECT_THAT(alerts.messages(), ElementsAre("Keyboard access"));

    app->partsForTests().links.openPrivacyLink("Privacy_Accessibility");
    ASSERT_TRUE(runUntil([&] { return !log.containing("[INFO] Desktop accessibility is on").empty(); }));

    for (const char* anchor : {"Privacy_Microphone;touch p", "Privacy_ScreenCapture", "../../etc/passwd"})
        app->partsForTests().links.openPrivacyLink(anchor);
    scheduler.runPending();
    EXPECT_EQ(log.containing("[ERROR] Unknown permission link: ").size(), 3u);
    EXPECT_EQ(alerts.messages().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_FALSE(std::filesystem::exists(home.root / "p"));
}

} // namespace

// A desktop session still starting (or a busy machine) may bring its accessibility bus up later
// than one question waits: the program asks again before it says accessibility is off, and the
// panel's row follows the answer.
class AccessibilityAtStartAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override { settleFirstRun(); }

    bool accessibilityRow() const
    {
        for (const auto& permission : app->partsForTests().panelModel.state().permissions) {
            if (permission.id == "Privacy_Accessibility")
                return permission.granted;
        }
        return false;
    }
};

TEST_F(AccessibilityAtStartAppTest, ABusThatAnswersLateIsAskedAgainAndCountsAsOn)
{
    auto asked = std::make_shared<std::atomic<int>>(0);
    switchOnAccessibility = [asked] { return ++*asked >= 3; };
    start();
    ASSERT_TRUE(runWithClockUntil([&] { return app->partsForTests().desktopAccess.accessibilityOn(); }));
    EXPECT_EQ(*asked, 3);
    EXPECT_TRUE(accessibilityRow());
    EXPECT_THAT(log.containing("couldn't be switched on"), IsEmpty());
}

TEST_F(AccessibilityAtStartAppTest, ABusThatNeverAnswersIsReportedOffOnceAfterTheRetries)
{
    auto asked = std::make_shared<std::atomic<int>>(0);
    switchOnAccessibility = [asked] {
        ++*asked;
        return false;
    };
    start();
    ASSERT_TRUE(runWithClockUntil([&] { return !log.containing("couldn't be switched on").empty(); }));
    EXPECT_EQ(*asked, 4);
    scheduler.advance(std::chrono::minutes(1));
    runUntil([] { return true; });
    EXPECT_EQ(*asked, 4);
    EXPECT_EQ(log.containing("couldn't be switched on").size(), 1u);
    EXPECT_FALSE(accessibilityRow());
}
