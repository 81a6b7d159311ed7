// `tamblor --check` as a process: the time from starting it to each report line (so the cost of
// each probe is the gap before its line) and to its exit; then `tamblor --render-panel` in all. Run inside
// tests/desktop/session for the real keyring, sound server and accessibility bus:
//   tests/desktop/session build/bench/bin/cli_bench [runs] [tamblor ...]
// Given several programs (another build's tamblor, say), it runs them in turns and gives each
// one's figures.
#include "BenchTiming.h"
#include "TestPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace tamblor::bench;

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
    if (programs.empty())
        programs.push_back(tamblor::testRuntimeDir() + "/tamblor");
    char pattern[] = "/tmp/cli-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    ::setenv("CORVELA_CONFIG_DIR", (root / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

    struct Figures {
        std::vector<std::string> labels;
        std::vector<std::vector<double>> lineTimes; // per line: ms since start, over the runs
        std::vector<double> totals;
    };
    std::vector<Figures> figures(programs.size());
    // Run 0 of each program writes the settings file and is not counted; the programs take turns.
    for (int turn = 0; turn < (runs + 1) * static_cast<int>(programs.size()); ++turn) {
        const int run = turn / static_cast<int>(programs.size());
        const std::string& program = programs[turn % programs.size()];
        auto& [labels, lineTimes, totals] = figures[turn % programs.size()];
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return 1;
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            ::execl(program.c_str(), program.c_str(), "--check", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        FILE* output = ::fdopen(pipeEnds[0], "r");
        std::vector<double> times;
        std::vector<std::string> lines;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, output)) {
            times.push_back(ms(Clock::now() - start));
            lines.emplace_back(buffer, 15);
        }
        std::fclose(output);
        int status = 0;
        ::waitpid(child, &status, 0);
        const double total = ms(Clock::now() - start);
        if (run == 0)
            continue;
        totals.push_back(total);
        if (lineTimes.empty()) {
            lineTimes.resize(times.size());
            labels = lines;
        }
        for (std::size_t i = 0; i < times.size() && i < lineTimes.size(); ++i)
            lineTimes[i].push_back(times[i]);
    }

    for (std::size_t index = 0; index < programs.size(); ++index) {
        const auto& [labels, lineTimes, totals] = figures[index];
        fmt::print("{} --check, {} runs (median ms)\n", programs[index], runs);
        double previous = 0;
        for (std::size_t i = 0; i < lineTimes.size(); ++i) {
            const double at = median(lineTimes[i]);
            fmt::print("  {:<16} at {:7.1f}   probe {:6.1f}\n", labels[i], at, at - previous);
            previous = at;
        }
        fmt::print("  process total: median {:.1f} ms, p90 {:.1f} ms (goal <= 50 ms)\n", median(totals),
            percentile(totals, 0.9));
    }

    const std::string& program = programs.front();
    std::vector<double> renders;
    const std::string folder = (root / "previews").string();
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        const std::string command = program + " --render-panel '" + folder + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            fmt::print("  --render-panel failed\n");
        renders.push_back(ms(Clock::now() - start));
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    fmt::print("tamblor --render-panel ({} files): median {:.0f} ms over 5 runs\n", files, median(renders));
    std::filesystem::remove_all(root);
    return 0;
}
