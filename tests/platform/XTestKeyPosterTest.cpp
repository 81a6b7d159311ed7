#include "fixtures/text-fixture/LiveDesktop.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

namespace {

class XTestKeyPosterTest : public test::LiveDesktopTest {
protected:
    void SetUp() override
    {
        LiveDesktopTest::SetUp();
        if (live) {
            ASSERT_TRUE(live->keys.isAvailable());
        }
    }
};

} // namespace

TEST_F(XTestKeyPosterTest, TypesEveryCharacterWhateverTheLayout)
{
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    const std::string text = "Grüße 😀 日本 — Ça va? ½ ¿Qué? x+y=z {ok} ÆØÅ ü";
    live->keys.typeText(text);
    live->keys.waitUntilPosted();
    expectField("line", text);
}

TEST_F(XTestKeyPosterTest, PressesBackSpaceAndReturn)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    live->keys.typeText("abc");
    live->keys.postDelete();
    live->keys.postReturn();
    live->keys.typeText("d");
    live->keys.waitUntilPosted();
    expectField("multi", "ab\nd");
}

TEST_F(XTestKeyPosterTest, PastesWithTheLayoutsKeyAndShiftInTerminals)
{
    FILE* xclip = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
    ASSERT_TRUE(xclip);
    std::fputs("from the clipboard", xclip);
    ASSERT_EQ(::pclose(xclip), 0);

    EXPECT_EQ(live->keys.keyCode("v", true), 55);
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    live->keys.postShortcut(KeyPoster::Shortcut::paste);
    live->keys.waitUntilPosted();
    expectField("line", "from the clipboard");

    live->keys.postShortcut(KeyPoster::Shortcut::terminalPaste);
    live->keys.waitUntilPosted();
    expectField("line", "from the clipboardfrom the clipboard");
    EXPECT_EQ(fixture->command("pastes"), "1");
}
