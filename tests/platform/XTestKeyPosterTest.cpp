#include "fixtures/text-fixture/LiveDesktop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

TEST_F(XTestKeyPosterTest, FollowsALayoutSwitchedWhileRunning)
{
    // The poster is already running when the user switches to Dvorak, where "v" and "c" sit
    // on the US "." and "i" keys; the US layout comes back whatever happens.
    EXPECT_EQ(live->keys.keyCode("v", true), 55);
    struct UsLayoutAtEnd {
        ~UsLayoutAtEnd() { EXPECT_EQ(std::system("setxkbmap -layout us"), 0); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap -layout us -variant dvorak"), 0);
    EXPECT_EQ(live->keys.keyCode("v", true), 60);
    EXPECT_EQ(live->keys.keyCode("c", true), 31);

    FILE* xclip = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
    ASSERT_TRUE(xclip);
    std::fputs("pasted", xclip);
    ASSERT_EQ(::pclose(xclip), 0);
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    live->keys.typeText("vc ");
    live->keys.postShortcut(KeyPoster::Shortcut::paste);
    live->keys.waitUntilPosted();
    expectField("line", "vc pasted");
}
