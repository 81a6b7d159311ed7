// The self-updater on a 60 MB release: the longest time the main thread is held while the
// archive is fetched from the HTTPS stand-in, checked, unpacked beside the install folder,
// checked again and swapped in; then the checks and the unpacking timed on their own.
#include "BenchTiming.h"
#include "platform/sim/MemoryUserDefaults.h"
#include "standins/UpdateStandin.h"
#include "standins/UpdateStandinRelease.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"
#include "update/AppUpdater.h"
#include "update/UpdateArchive.h"
#include "update/UpdateFiles.h"

#include <QCoreApplication>
#include <QTimer>

#include <fmt/format.h>

#include <filesystem>
#include <random>

using namespace tamblor;
using namespace tamblor::bench;
namespace fs = std::filesystem;

namespace {

// Data that compresses about as well as a program does: random bytes with runs of repeats.
std::string programLikeData(std::size_t size, std::mt19937& random)
{
    std::string data(size, '\0');
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < size;) {
        // Each run is 16 to 271 bytes long, and 96 of the 256 possible draws (37.5 %) make it one
        // repeated value; the other runs draw every byte anew and hardly compress.
        const std::size_t run = 16 + static_cast<std::size_t>(byte(random));
        const char value = static_cast<char>(byte(random));
        const bool repeat = byte(random) < 96;
        // The inner loop advances i as well, so the outer loop has no step of its own; the test on
        // i cuts the last run off at size.
        for (std::size_t j = 0; j < run && i < size; ++j, ++i)
            data[i] = repeat ? value : static_cast<char>(byte(random));
    }
    return data;
}

// Runs the work once on the calling thread and returns the time it took. What the work produces
// has to leave through a captured reference, as contents does in the loop at the end.
template <typename F>
double timed(F&& work)
{
    const auto start = Clock::now();
    work();
    return ms(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // mkdtemp overwrites the X's in place, so it needs a modifiable string. canonical then
    // resolves any symbolic links in the temporary folder's own path.
    std::string pattern = (fs::temp_directory_path() / "tamblor-update-bench-XXXXXX").string();
    const fs::path root = fs::canonical(::mkdtemp(pattern.data()));
    const fs::path installFolder = root / "apps" / "Tamblor";
    fs::create_directories(root / "tmp");
    test::TestBundle::make("1.0", root / "marker").install(installFolder);

    // 60 MB in 30 files.
    std::mt19937 random(7);
    test::TestBundle release = test::TestBundle::make("1.1", root / "marker");
    // The 29 parts of 2 MiB make 60,817,408 bytes. The generator's fixed seed repeats the same
    // data on every run, so timings can be compared.
    for (int i = 0; i < 29; ++i)
        release.files[fmt::format("lib/part-{:02}.so", i)] = {programLikeData(2 * 1024 * 1024, random), 0644};
    // One key serves the whole run: the archive's entries are made with it, and its public text
    // goes to the updater's service and to the separate checks below.
    test::ReleaseKey key;
    const fs::path archive = root / "Tamblor-1.1.tar.xz";
    const double packing = timed([&] { test::writeArchive(archive, release.archiveEntries(key)); });
    fmt::print("release: 60 MB in {} files, archive {:.1f} MB (xz level 1, made in {:.0f} ms)\n", release.files.size(),
        static_cast<double>(fs::file_size(archive)) / 1e6, packing);

    test::UpdateStandin standin;
    standin.serveFile("/downloads/Tamblor-1.1.tar.xz", archive);
    // The doubled braces are fmt's escape for the literal braces of the JSON. The hash is read
    // from the finished archive, so this has to follow writeArchive.
    standin.publish(fmt::format(R"({{"version":"1.1","file":"{}","sha256":"{}"}})",
        standin.address("/downloads/Tamblor-1.1.tar.xz"), UpdateFiles::fileSha256(archive)));
    standin.start();

    QtScheduler scheduler;
    WorkerPool pool(&scheduler, 3, "bench.pool");
    MemoryUserDefaults defaults;
    // The running copy is named as the one in the temporary folder, so the update works on that
    // install and not on the folder this benchmark runs from.
    const auto updater = AppUpdater::make({scheduler, pool, defaults, standin.service(key.publicKeyText()),
        RunningCopy::at(installFolder / "bin" / "tamblor"), root / "tmp", {}, {}});

    // The main thread's longest stretch without turning its loop, seen by a 1 ms timer.
    Clock::time_point lastTick = Clock::now();
    double longestGap = 0;
    QTimer meter;
    // A coarse timer may drift by design; a precise one keeps the timer's own slack out of the
    // gaps.
    meter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        // Ticks missed while the thread is held arrive as one, so a hold of 30 ms shows up as a
        // single gap of about 30 ms. The timer's normal 1 ms is part of each gap.
        longestGap = std::max(longestGap, ms(now - lastTick));
        lastTick = now;
    });
    Clock::time_point started;
    Clock::time_point installing;
    updater->onChange = [&] {
        if (updater->phase().which() == AppUpdater::Phase::Case::installing)
            installing = Clock::now();
        // A failed update has to end the loop too, or exec() would not return.
        if (updater->phase().which() == AppUpdater::Phase::Case::failed) {
            fmt::print("update failed: {}\n", updater->phase().message());
            QCoreApplication::quit();
        }
    };
    // Here quitting only ends the event loop: exec() returns and the measurements go on in this
    // same process.
    updater->quit = [] { QCoreApplication::quit(); };
    // Runs once the loop is turning, so the setup above is not measured. lastTick is set again
    // because its first value dates from before the loop started.
    QTimer::singleShot(0, [&] {
        meter.start(1);
        lastTick = Clock::now();
        started = Clock::now();
        updater->updateNow();
    });
    QCoreApplication::exec();
    const auto ended = Clock::now();
    meter.stop();
    fmt::print("update: {:.0f} ms in all ({:.0f} ms fetching, {:.0f} ms checking, unpacking and swapping)\n",
        ms(ended - started), ms(installing - started), ms(ended - installing));
    fmt::print("longest main-thread gap: {:.1f} ms (goal: 20 ms or less)\n", longestGap);

    // The install's steps alone, five times each.
    std::vector<double> reading;
    std::vector<double> unpacking;
    std::vector<double> checkingCopy;
    // check comes first, since extract needs the folder and manifest it returns. Every run unpacks
    // into a new folder of its own, and creating and removing that folder stay outside the timed
    // calls.
    for (int run = 0; run < 5; ++run) {
        UpdateArchive::Contents contents;
        reading.push_back(timed([&] { contents = UpdateArchive::check(archive, key.publicKeyText(), "1.1"); }));
        const fs::path staged = root / fmt::format("staged-{}", run);
        fs::create_directory(staged);
        unpacking.push_back(
            timed([&] { UpdateArchive::extract(archive, contents.folder, contents.manifest, staged); }));
        checkingCopy.push_back(timed([&] { AppUpdater::verify(staged, "1.1", key.publicKeyText()); }));
        fs::remove_all(staged);
    }
    fmt::print("check of the archive (read, unpack in memory, hash every file, signature): median {:.0f} ms\n",
        median(reading));
    fmt::print("unpacking beside the install folder: median {:.0f} ms\n", median(unpacking));
    fmt::print("check of the copy on disk (hash every file again): median {:.0f} ms\n", median(checkingCopy));

    pool.shutdown();
    fs::remove_all(root);
    return 0;
}
