#include "support/KeyFreeEnvironment.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

// A program started to live on by itself (as the desktop's opener is) is found on the search path
// and gets neither a provider key nor a descriptor of ours, in a session of its own.
TEST(KeyFreeEnvironmentTest, ADetachedProgramGetsNoKeyAndNoDescriptorOfOurs)
{
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("tamblor-detached-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int ours[2];
    ASSERT_EQ(::pipe(ours), 0); // without close-on-exec, as a library may leave one
    ::setenv("OPENAI_API_KEY", "sk-not-for-children", 1);
    ::setenv("TAMBLOR_DETACHED_TEST", "kept", 1);

    // The shell becomes a program that holds what the shell was given (the shell's own descriptors
    // go at exec).
    const std::string script = "env > \"$1/env\"; cut -d' ' -f6 /proc/$$/stat > \"$1/sid\"; "
                               "echo $$ > \"$1/pid.new\"; mv \"$1/pid.new\" \"$1/pid\"; exec sleep 30";
    EXPECT_TRUE(KeyFreeEnvironment::startDetached("sh", {"-c", script, "sh", dir.string()}));
    std::string process;
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(dir / "pid")) {
            process = "/proc/" + std::to_string(std::stoi(Files::read(dir / "pid")));
            if (Files::readIfPresent(process + "/comm") == "sleep\n")
                break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(Files::readIfPresent(process + "/comm"), "sleep\n");
    // The kernel closes what goes at exec a moment after the new program's name shows: what goes
    // is gone soon, what stays stays.
    const std::vector<std::string> expected = {"0", "1", "2"};
    std::vector<std::string> held;
    for (int i = 0; i < 100 && held != expected; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(10ms);
        held.clear();
        for (const auto& fd : std::filesystem::directory_iterator(process + "/fd"))
            held.push_back(fd.path().filename().string());
        std::sort(held.begin(), held.end());
    }
    EXPECT_EQ(held, expected);
    const std::string environment = Files::read(dir / "env");
    EXPECT_EQ(environment.find("OPENAI_API_KEY"), std::string::npos);
    EXPECT_NE(environment.find("TAMBLOR_DETACHED_TEST=kept\n"), std::string::npos);
    EXPECT_EQ(Files::read(dir / "sid"), Files::read(dir / "pid"));

    ::kill(std::stoi(Files::read(dir / "pid")), SIGKILL);
    EXPECT_FALSE(KeyFreeEnvironment::startDetached("tamblor-no-such-program", {}));
    ::unsetenv("OPENAI_API_KEY");
    ::unsetenv("TAMBLOR_DETACHED_TEST");
    ::close(ours[0]);
    ::close(ours[1]);
    std::filesystem::remove_all(dir);
}

} // namespace
