#include "fixtures/text-fixture/LiveDesktop.h"

#include "platform/KnownApplications.h"

#include <gtest/gtest.h>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

TEST(X11Workspace, NamesTheFrontmostApplicationAndReadsItsPrimarySelection)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    LiveDesktop desktop;
    FixtureProcess fixture({"RESOURCE_NAME=xterm"});
    ASSERT_EQ(fixture.command("set line " + FixtureProcess::quoted("pick these words")), "ok");
    ASSERT_TRUE(desktop.focus(fixture, "line", "AXTextField"));
    const auto front = desktop.workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, fixture.pid());
    EXPECT_TRUE(front->executablePath.ends_with("/text-fixture")) << front->executablePath;
    EXPECT_EQ(front->windowInstance, "xterm");
    EXPECT_TRUE(KnownApplications::isTerminal(*front));
    EXPECT_FALSE(desktop.workspace.isOwnApplication(*front));

    ASSERT_EQ(fixture.command("select line 5 5"), "ok");
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return desktop.workspace.frontmostPrimarySelection() == "these"; }));
}
