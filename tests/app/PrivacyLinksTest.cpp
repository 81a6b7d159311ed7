/*
 * Checks two steps: action() maps a permission anchor to an action or to nothing, and
 * firstInstalled() searches a colon-separated path for a sound settings program and returns its
 * argument vector. Only plain strings and files in the test home are involved; no program is
 * started.
 */
#include "app/PrivacyLinks.h"

#include "settings/TestHome.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tamblor;
using tamblor::testing::TestHome;
using Action = PrivacyLinks::Action;

namespace {

struct AnchorCase {
    const char* anchor;
    std::optional<Action> action;
};

TEST(PrivacyLinks, OnlyTheKnownAnchorsLeadAnywhere)
{
    // The whole string has to match, case included: "Privacy_Microphone" gives an action, while
    // "privacy_microphone" or the same name with "&x=1" appended gives none, as does an empty
    // anchor.
    const AnchorCase cases[] = {
        {"Privacy_Accessibility", Action::switchOnAccessibility},
        {"Privacy_Microphone", Action::soundSettings},
        {"Privacy_ListenEvent", Action::explainKeyEvents},
        {"Privacy_ScreenCapture", std::nullopt},
        {"privacy_microphone", std::nullopt},
        {"Privacy_Microphone&x=1", std::nullopt},
        {"Privacy_Microphone; touch p", std::nullopt},
        {"", std::nullopt},
    };
    for (const AnchorCase& item : cases)
        EXPECT_EQ(PrivacyLinks::action(item.anchor), item.action) << item.anchor;
}

TEST(PrivacyLinks, TheFirstInstalledSoundSettingsProgramIsChosenByItsFullPath)
{
    TestHome::get().reset();
    const auto root = TestHome::get().root;
    const auto tools = root / "-x $(touch p) 'q'";
    const auto later = root / "later";
    std::filesystem::create_directories(tools);
    std::filesystem::create_directories(later);
    const auto install = [](const std::filesystem::path& program, bool executable) {
        Files::writeAtomically(program, "#!/bin/sh\n");
        ::chmod(program.c_str(), executable ? 0755 : 0644);
    };
    install(later / "pavucontrol", false); // not executable: skipped
    install(later / "systemsettings", true);
    install(tools / "gnome-control-center", true);

    // The order of the commands outranks the order of the folders: systemsettings sits in the
    // earlier folder, yet gnome-control-center from the later one is the answer.
    const std::string path = "relative:" + later.string() + ":" + tools.string();
    EXPECT_EQ(PrivacyLinks::firstInstalled(PrivacyLinks::soundSettingsCommands(), path),
        (std::vector<std::string>{(tools / "gnome-control-center").string(), "sound"}));
    EXPECT_EQ(
        PrivacyLinks::firstInstalled(PrivacyLinks::soundSettingsCommands(), "relative:/nonexistent"), std::nullopt);
}

} // namespace
