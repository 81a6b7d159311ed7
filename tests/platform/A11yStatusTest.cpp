// The desktop-wide accessibility switch as the program reads and sets it at its start, against a
// stand-in launcher on a private bus that answers late, applies a Set it never answers, or is
// switched on by another program in between: each time the switch is on, and the program must
// say so. With a limit as short as an application's (0.25 s) the late launcher reads as silent.
#include "platform/linux/A11yStatus.h"
#include "ChildProcess.h"
#include "TestPaths.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

bool waitFor(const std::filesystem::path& file)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms); // waiting for another process to start
    }
    return true;
}

class A11yStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("a11y-status-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        address = "unix:path=" + (m_dir / "bus").string();
        m_bus = std::make_unique<tamblor::testing::ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
        ASSERT_TRUE(waitFor(m_dir / "bus")) << "dbus-daemon did not start";
    }

    void TearDown() override
    {
        m_launcher.reset();
        m_bus.reset();
        std::filesystem::remove_all(m_dir);
    }

    void startLauncher(std::vector<std::string> options)
    {
        std::vector<std::string> arguments{tamblor::testRuntimeDir() + "/a11y-status-standin", address,
            (m_dir / "ready").string(), (m_dir / "calls").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        m_launcher = std::make_unique<tamblor::testing::ChildProcess>(arguments, false);
        ASSERT_TRUE(waitFor(m_dir / "ready")) << "the stand-in launcher did not start";
    }

    // The calls the launcher got, one per line.
    std::string calls() const { return Files::readIfPresent(m_dir / "calls").value_or(""); }

    std::string address;

private:
    std::filesystem::path m_dir;
    std::unique_ptr<tamblor::testing::ChildProcess> m_bus;
    std::unique_ptr<tamblor::testing::ChildProcess> m_launcher;
};

TEST_F(A11yStatusTest, ALauncherThatAnswersLateStillSwitchesItOn)
{
    startLauncher({"--late", "600"});
    EXPECT_EQ(A11yStatus::read(250ms, address), std::nullopt) << "an application's limit misses the answer";
    EXPECT_TRUE(A11yStatus::switchOn(A11yStatus::startLimit, address));
    EXPECT_EQ(calls(), "Get\nGet\nSet\n");
    EXPECT_EQ(A11yStatus::read(A11yStatus::startLimit, address), true);
}

TEST_F(A11yStatusTest, ASetThatIsNeverAnsweredIsReadBack)
{
    startLauncher({"--set-unanswered"});
    EXPECT_TRUE(A11yStatus::switchOn(1s, address));
    EXPECT_EQ(calls(), "Get\nSet\nGet\n");
}

TEST_F(A11yStatusTest, ASwitchTurnedOnByAnotherProgramInBetweenCounts)
{
    startLauncher({"--on-by-itself"});
    EXPECT_TRUE(A11yStatus::switchOn(A11yStatus::startLimit, address));
    EXPECT_EQ(calls(), "Get\nSet\nGet\n");
}

TEST_F(A11yStatusTest, ASwitchThatReadsOnIsLeftAlone)
{
    startLauncher({});
    EXPECT_TRUE(A11yStatus::switchOn(A11yStatus::startLimit, address));
    EXPECT_TRUE(A11yStatus::switchOn(A11yStatus::startLimit, address));
    EXPECT_EQ(calls(), "Get\nSet\nGet\n");
}

TEST(A11yStatusWithoutLauncher, NoLauncherMeansOff)
{
    EXPECT_FALSE(A11yStatus::switchOn(1s, "unix:path=/nonexistent/bus"));
    EXPECT_EQ(A11yStatus::read(1s, "unix:path=/nonexistent/bus"), std::nullopt);
}

} // namespace
