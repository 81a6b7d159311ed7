// The built program dictating into real applications started the way a user starts them (no
// accessibility flags, default preferences, a fresh profile): Right Alt held on the X server's
// keyboard while espeak-ng speaks into the virtual microphone, the generated speech model hearing
// a fixed phrase. The text lands at the caret, and the keys typed next still reach the document:
// the application never saw Right Alt tapped alone, so its menu bar did not take the keyboard.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "platform/XTestClient.h"
#include "support/Files.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::RealApplication;

namespace {

constexpr int rightAlt = 108;
constexpr int keyA = 38;

std::string describe(const std::optional<InsertionContext>& context)
{
    if (!context)
        return "no context";
    return '"' + context->before + "\" | \"" + context->after + '"';
}

class RealApplicationDictationTest : public WindowManagedProgramTest {
protected:
    void SetUp() override
    {
        WindowManagedProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Listening on the accessibility bus before the applications start, as the program does.
        live = std::make_unique<test::LiveDesktop>();
        desktop.accessibility = &live->accessibility;
        desktop.workspace = &live->workspace;
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
        nlohmann::json settings;
        settings["ui"]["sounds"] = false; // the speaker feeds the microphone
        Files::writeAtomically(configFile(), settings.dump(2));
    }
    void TearDown() override
    {
        voice.reset();
        live.reset();
        WindowManagedProgramTest::TearDown();
    }

    // The program with a model (made once under `name`) that hears `heard`, listening and warmed up.
    std::unique_ptr<Program> startProgram(const std::string& name, const std::string& heard)
    {
        installModel(testModel(name, heard));
        auto program = std::make_unique<Program>(root, "tamblor");
        EXPECT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
        return program;
    }

    // Waits until the application is in front and the caret context reads as expected.
    std::string contextOnce(RealApplication& application, const InsertionContext& expected)
    {
        std::optional<InsertionContext> context;
        eventually(
            [&] {
                const auto front = live->workspace.frontmostApplication();
                if (!front || front->pid != application.pid())
                    return false;
                context = InsertionContext::capture(desktop);
                return context == expected;
            },
            30s);
        return describe(context);
    }

    std::unique_ptr<test::LiveDesktop> live;
    TextDesktop desktop;
    std::unique_ptr<DesktopDictation> voice;
};

// Firefox with its default preferences opens its menu bar on a lone Alt tap; the paste would then
// open a menu and the next keys would act as menu shortcuts.
TEST_F(RealApplicationDictationTest, ADictationLandsInAFirefoxTextareaAndTheNextKeysStillReachIt)
{
    const auto tamblor = startProgram("firefox-dictation", "Hello from Firefox.");
    RealApplication firefox = RealApplication::firefox("textarea", "First. ", 7);
    ASSERT_TRUE(firefox.isRunning());
    ASSERT_EQ(contextOnce(firefox, {"First. ", ""}), describe(InsertionContext{"First. ", ""})) << "Firefox not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "Hello from Firefox")) << log();
    const InsertionContext dictated{"First. Hello from Firefox. ", ""};
    EXPECT_EQ(contextOnce(firefox, dictated), describe(dictated)) << log();
    // Firefox builds its accessibility tree when first asked; on a busy machine it may not answer
    // in time, and then the field counts as unknown and the text is pasted all the same. It is
    // never taken for no text field, which would send the dictation to the Inbox.
    EXPECT_EQ(logged("Text target in firefox-esr: textField") + logged("Text target in firefox-esr: unknown"), 1)
        << log();
    EXPECT_EQ(logged("Text target in firefox-esr: noTextField"), 0) << log();

    XTestClient user;
    user.tap(keyA);
    user.sync();
    const InsertionContext typed{"First. Hello from Firefox. a", ""};
    EXPECT_EQ(contextOnce(firefox, typed), describe(typed));
}

// KWrite (KDE, Qt 5) also opens its menu bar on a lone Alt tap, and keeps the keyboard there after
// the paste: typed keys then act as menu shortcuts instead of reaching the document. The document
// is read over the accessibility bus, not saved: the caret sits before its first line, so the
// dictation continues into it (no full stop).
TEST_F(RealApplicationDictationTest, ADictationLandsInAKWriteDocumentAndTheNextKeysStillReachIt)
{
    const auto tamblor = startProgram("kwrite-dictation", "Hello from KWrite.");
    RealApplication kwrite = RealApplication::kwrite(
        "First.\n", [&](pid_t pid) { return live->accessibility.application(pid) != nullptr; });
    ASSERT_TRUE(kwrite.isRunning());
    ASSERT_EQ(contextOnce(kwrite, {"", "First.\n"}), describe(InsertionContext{"", "First.\n"})) << "KWrite not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "Hello from KWrite")) << log();
    const InsertionContext dictated{"Hello from KWrite ", "First.\n"};
    EXPECT_EQ(contextOnce(kwrite, dictated), describe(dictated)) << log();
    EXPECT_EQ(logged("Text target in kwrite: textField"), 1) << log();

    XTestClient user;
    user.tap(keyA);
    user.sync();
    const InsertionContext typed{"Hello from KWrite a", "First.\n"};
    EXPECT_EQ(contextOnce(kwrite, typed), describe(typed));
}

} // namespace
