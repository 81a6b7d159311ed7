// Starts one speech child through the program's own classes, as the program does, reports it and
// waits to be killed: the test kills this process and looks at what happens to the child.
// Usage:
//   whisper_child_holder kept-loaded SERVER MODEL FOLDER    the kept-loaded whisper-server, ready
//   whisper_child_holder live-server CLI SERVER MODEL FOLDER a recording's live-words server, after a pass
//   whisper_child_holder live-cli CLI MODEL FOLDER          a live-words pass of whisper-cli, under way
//   whisper_child_holder final-cli CLI FOLDER               a final transcription's whisper-cli, under way
// Prints "child PID" once the child runs, or "failed WHAT" and exits with status 1.
#include "recognition/ProcessRunner.h"
#include "recognition/WhisperLiveAnalyzer.h"
#include "recognition/WhisperServer.h"

#include "recognition/AsyncTestHelpers.h"
#include "ProcessTable.h"

#include "support/JobThreads.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tamblor;

namespace {

// The first running process whose parent is this one.
int ownChild()
{
    const std::vector<int> children = test::ownChildren();
    return children.empty() ? 0 : children.front();
}

std::vector<float> tone(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    return samples;
}

int fail(const std::string& what)
{
    std::printf("failed %s\n", what.c_str());
    std::fflush(stdout);
    return 1;
}

[[noreturn]] void reportAndHold(int child)
{
    std::printf("child %d\n", child);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return fail("usage");
    const std::string& kind = arguments[0];
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "holder");
    JobThreads liveWords(&scheduler, "holder.live", JobThreads::Children::endedByTheJob);

    if (kind == "kept-loaded" && arguments.size() == 4) {
        WhisperServer server(scheduler, pool, "english", std::filesystem::path(arguments[3]) / "server.pid");
        const auto started = test::drive(scheduler, server.prepare(arguments[1], arguments[2], 1, 10));
        if (started.error || !server.isReady())
            return fail("the server didn't start");
        reportAndHold(server.runningPID());
    }
    if ((kind == "live-server" && arguments.size() == 5) || (kind == "live-cli" && arguments.size() == 4)) {
        const bool server = kind == "live-server";
        const WhisperLiveAnalyzer::Engine engine{
            arguments[1], arguments[server ? 3 : 2], "en", 1, server ? arguments[2] : std::string()};
        const std::filesystem::path folder = arguments.back();
        // On a thread of its own, as a recording's passes run; the passes (and so the server) stay
        // while the recording lasts.
        auto heard = std::make_shared<std::promise<bool>>();
        liveWords.execute([engine, folder, heard, recording = liveWords.stopping()] {
            WhisperLiveAnalyzer::PassRunner passes = WhisperLiveAnalyzer::enginePasses(engine, folder);
            heard->set_value(passes(engine, tone(1.0), recording).has_value());
            while (!recording.isCancelled())
                ::usleep(10000);
        });
        if (server) {
            if (!heard->get_future().get())
                return fail("the live-words server didn't answer");
            reportAndHold(ownChild());
        }
    }
    if (kind == "final-cli" && arguments.size() == 3) {
        test::launch(ProcessRunner::run(scheduler, pool, arguments[1], {"-f", arguments[2] + "/none.wav"}, 1e6));
    }
    if (kind == "live-cli" || kind == "final-cli") {
        int child = 0;
        if (!test::pollUntil(scheduler, [&] { return (child = ownChild()) != 0; }))
            return fail("no whisper-cli started");
        reportAndHold(child);
    }
    return fail("usage");
}
