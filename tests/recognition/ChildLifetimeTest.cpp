// No speech child outlives the program: a process that started one through the program's own
// classes is killed (as a crash or an out-of-memory kill would end it), and the child must end
// too, whichever thread started it: the kept-loaded whisper-server and a final whisper-cli run
// are started on the main thread, a recording's live-words server and its whisper-cli passes on
// the recording's own live-words thread.
#include "recognition/SpeechFixture.h"

#include "settings/TestChild.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::test;

namespace {

struct Holding {
    const char* name;
    // The holder's arguments after its own path, given the fixture's folder and a slow whisper-cli.
    std::vector<std::string> (*arguments)(const std::filesystem::path& folder, const std::string& slowCli);
};

void PrintTo(const Holding& holding, std::ostream* out)
{
    *out << holding.name;
}

std::string model()
{
    return testModel("ggml-test-en.bin", "Hello from the test model.", "en").string();
}

const Holding holdings[] = {
    {"KeptLoadedServer",
        [](const std::filesystem::path& folder, const std::string&) {
            return std::vector<std::string>{"kept-loaded", realWhisperServer().string(), model(), folder.string()};
        }},
    {"LiveWordsServer",
        [](const std::filesystem::path& folder, const std::string&) {
            return std::vector<std::string>{
                "live-server", realWhisperCli().string(), realWhisperServer().string(), model(), folder.string()};
        }},
    // whisper-cli with the test model ends within a second by itself: a stand-in that runs for
    // ten minutes shows whether the kill ended it.
    {"LiveWordsCliPass",
        [](const std::filesystem::path& folder, const std::string& slowCli) {
            return std::vector<std::string>{"live-cli", slowCli, model(), folder.string()};
        }},
    {"FinalCliRun",
        [](const std::filesystem::path& folder, const std::string& slowCli) {
            return std::vector<std::string>{"final-cli", slowCli, folder.string()};
        }},
};

class ChildLifetimeTest : public ::testing::TestWithParam<Holding>, public SpeechFixture {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(realWhisperServer()))
            GTEST_SKIP() << "whisper-server not built (run scripts/setup)";
    }

    // A whisper-cli that runs for ten minutes as one process (no child of its own).
    std::string slowCli() const
    {
        const auto path = root / "slow" / "whisper-cli";
        std::filesystem::create_directories(path.parent_path());
        Files::writeAtomically(path, "#!/bin/sh\nexec sleep 600\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
};

TEST_P(ChildLifetimeTest, TheChildEndsWhenTheProgramIsKilled)
{
    std::vector<std::string> arguments = GetParam().arguments(root / "tmp", slowCli());
    arguments.insert(arguments.begin(), tamblor::testRuntimeDir() + "/whisper_child_holder");
    tamblor::testing::TestChild holder(arguments);
    const auto line = holder.readLine(60000);
    ASSERT_TRUE(line && line->starts_with("child ")) << line.value_or("no answer");
    const int pid = std::stoi(line->substr(6));
    ASSERT_GT(pid, 0);
    // Watched through a pidfd from here on, so a reused process id can't mislead the test.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0) << "the child ended before the kill";
    pollfd ended{pidfd, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 0), 0) << "the child ended before the kill";

    holder.kill();
    const bool gone = ::poll(&ended, 1, 10000) == 1;
    EXPECT_TRUE(gone) << "the child went on running after the program was killed";
    if (!gone)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    ::close(pidfd);
}

INSTANTIATE_TEST_SUITE_P(EveryChild, ChildLifetimeTest, ::testing::ValuesIn(holdings), [](const auto& info) {
    return std::string(info.param.name);
});

} // namespace
