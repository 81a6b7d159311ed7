// The self-updater end to end on real files: an install folder made at test time, the HTTPS
// stand-in of the update service, release archives signed with a key made at test time.
#include "update/AppUpdater.h"

#include "platform/sim/MemoryUserDefaults.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "standins/UpdateStandin.h"
#include "standins/UpdateStandinRelease.h"
#include "support/Files.h"
#include "support/SharedOutcome.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "update/UpdateFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Case = AppUpdater::Phase::Case;
using Mismatch = UpdateError::Mismatch;
using test::ArchiveEntry;

namespace {

constexpr const char* archivePath = "/downloads/Tamblor-1.1.tar.xz";

// What the stand-in publishes for one attempt, and how the install behaves.
struct Release {
    std::vector<ArchiveEntry> entries;
    std::string version = "1.1";
    std::optional<std::string> file; // the document's "file"; the served archive when unset
    std::optional<std::string> sha256; // the document's "sha256"; the archive's when unset
    bool serveArchive = true;
    std::function<void(std::string&)> damage; // changes the archive's bytes (its digest follows)
    std::optional<test::StandinReply> document; // another answer at the document's address
    std::optional<std::string> publicKey; // the built-in key; the release key when unset
    AppUpdater::InstallHooks hooks;
};

class AppUpdaterTest : public ::testing::Test {
public:
    AppUpdaterTest()
    {
        TestHome::get().reset();
        std::string pattern = (fs::temp_directory_path() / "tamblor-updater-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        apps = root / "apps";
        installFolder = apps / "Tamblor";
        temp = root / "tmp";
        marker = root / "marker";
        fs::create_directories(temp);
        test::TestBundle::make("1.0", marker).install(installFolder);
        before = test::snapshotOf(installFolder);
        newBundle = test::TestBundle::make("1.1", marker);
    }
    ~AppUpdaterTest() override
    {
        // A new copy that was started has written its marker by now.
        if (quitRequested)
            eventually([this] { return fs::exists(marker); });
        std::error_code error;
        fs::remove_all(root, error);
    }

    Release usualRelease() const
    {
        Release release;
        release.entries = newBundle.archiveEntries(key);
        return release;
    }

    // Publishes the release and starts the stand-in.
    void publish(const Release& release)
    {
        const fs::path archive = root / "Tamblor-1.1.tar.xz";
        test::writeArchive(archive, release.entries);
        if (release.damage) {
            std::string bytes = Files::read(archive);
            release.damage(bytes);
            Files::writeAtomically(archive, bytes);
        }
        if (release.serveArchive)
            standin.serveFile(archivePath, archive);
        const std::string document = fmt::format(R"({{"version":"{}","file":"{}","sha256":"{}"}})", release.version,
            release.file.value_or(standin.address(archivePath)),
            release.sha256.value_or(UpdateFiles::fileSha256(archive)));
        standin.publish(release.document.value_or(test::StandinReply::with(200, document)));
        standin.start();
        updater = AppUpdater::make(
            {scheduler, pool, defaults, standin.service(release.publicKey.value_or(key.publicKeyText())),
                RunningCopy::at(installFolder / "bin" / "tamblor"), temp, quitting.token(), release.hooks});
        updater->onChange = [this] {
            phases.push_back(updater->phase());
            texts.push_back(updater->statusText());
        };
        updater->quit = [this] { quitRequested = true; };
        updater->standAside = [this] { steps.push_back("stand aside"); };
        updater->takeBack = [this] { steps.push_back("take back"); };
        updater->openURL = [this](const std::string& address) { opened.push_back(address); };
    }

    // Waits (in real time: transfers and the install run on threads) until the attempt has ended.
    bool finish()
    {
        return scheduler.waitUntil([this] { return quitRequested || updater->phase().which() == Case::failed; });
    }

    std::vector<std::string> hiddenCopies() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(apps))
            if (entry.path().filename().string().starts_with(".Tamblor-"))
                names.push_back(entry.path().filename().string());
        return names;
    }
    bool tempIsEmpty() const { return fs::is_empty(temp); }
    std::size_t requestsFor(const std::string& path) const { return standin.requestsFor(path).size(); }

    // Real time: the new copy runs on its own.
    static bool eventually(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return done();
    }

    fs::path root;
    fs::path apps;
    fs::path installFolder;
    fs::path temp;
    fs::path marker;
    std::map<std::string, std::string> before;
    test::TestBundle newBundle;
    test::ReleaseKey key;
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "test.update"};
    MemoryUserDefaults defaults;
    test::UpdateStandin standin;
    std::shared_ptr<AppUpdater> updater;
    std::vector<AppUpdater::Phase> phases;
    std::vector<std::optional<std::string>> texts; // statusText() at each change
    std::vector<std::string> opened;
    // What the updater asked of the program besides quitting: "stand aside", "take back".
    std::vector<std::string> steps;
    bool quitRequested = false;
    // The program's quit.
    CancellationSource quitting;
};

TEST_F(AppUpdaterTest, ReplacesTheInstallFolderAndStartsTheNewCopy)
{
    publish(usualRelease());
    LogLines log;
    updater->updateNow();
    EXPECT_EQ(updater->statusText(), "Downloading the update…");
    ASSERT_TRUE(finish()) << updater->statusText().value_or("");
    EXPECT_TRUE(quitRequested) << updater->statusText().value_or("");
    EXPECT_EQ(phases, (std::vector{AppUpdater::Phase::downloading(), AppUpdater::Phase::installing()}));
    EXPECT_EQ(texts,
        (std::vector<std::optional<std::string>>{
            "Downloading the update…", "Installing… Tamblor restarts in a moment."}));

    // The new files with their modes, nothing else.
    std::map<std::string, std::string> expected{{"bin", "40755 "}, {"libexec", "40755 "}, {"libexec/tamblor", "40755 "},
        {"share", "40755 "}, {"share/tamblor", "40755 "}};
    for (const auto& [path, file] : newBundle.files)
        expected[path] = fmt::format("{:o} {}", 0100000 | file.mode, file.contents);
    const std::string manifest = newBundle.manifest().text();
    expected["MANIFEST"] = "100644 " + manifest;
    expected["MANIFEST.sig"] = "100644 " + key.sign(manifest);
    EXPECT_EQ(test::snapshotOf(installFolder), expected);

    // The old copy waits, hidden, for the next start; the work folder is gone.
    const auto hidden = hiddenCopies();
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden[0].starts_with(".Tamblor-old-")) << hidden[0];
    EXPECT_EQ(test::snapshotOf(apps / hidden[0]), before);
    EXPECT_EQ(fs::status(installFolder).permissions(), fs::status(apps / hidden[0]).permissions());
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_EQ(defaults.string("updateJustInstalled"), "1.1");

    // The new program ran (from the install folder's own path); its line may still be on its way
    // into the file when the file appears.
    const std::string ran = (installFolder / "bin" / "tamblor").string() + " 1.1\n";
    EXPECT_TRUE(eventually([&] { return Files::readIfPresent(marker).value_or("") == ran; }))
        << Files::readIfPresent(marker).value_or("(no file)");

    EXPECT_EQ(log.containing("[INFO] Update: downloading Tamblor 1.1").size(), 1u);
    EXPECT_EQ(
        log.containing("[INFO] Update: Tamblor 1.1 installed at " + installFolder.string() + "; restarting").size(),
        1u);
    EXPECT_EQ(log.containing("[INFO] Update: the new copy has started; quitting this one").size(), 1u);
    EXPECT_EQ(steps, std::vector<std::string>{"stand aside"});

    // Both requests name this version and ask for nothing in particular.
    for (const auto& request : standin.server().requests()) {
        EXPECT_EQ(request.header("User-Agent"), "Tamblor/1.0") << request.path;
        EXPECT_FALSE(request.header("Accept").has_value()) << request.path;
    }
}

// This copy quits only once the new one has said that it has started: until then it runs on.
TEST_F(AppUpdaterTest, ThisCopyQuitsOnlyOnceTheNewOneHasSaidItStarted)
{
    const fs::path go = root / "go";
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    // The new copy waits for a line from the test before it says so.
    newBundle.files["bin/tamblor"].contents = test::TestBundle::program("echo \"$0 1.1\" >> '" + marker.string()
        + "'\nread line < '" + go.string() + "'\n" + test::TestBundle::sayStarted());
    publish(usualRelease());
    LogLines log;
    updater->updateNow();
    ASSERT_TRUE(scheduler.waitUntil([&] { return fs::exists(marker); }));
    scheduler.runPending();
    EXPECT_FALSE(quitRequested);
    EXPECT_EQ(updater->phase(), AppUpdater::Phase::installing());
    EXPECT_EQ(log.containing("[INFO] Update: the new copy has started").size(), 0u);

    std::ofstream(go) << "go" << std::endl;
    ASSERT_TRUE(finish()) << updater->statusText().value_or("");
    EXPECT_TRUE(quitRequested) << updater->statusText().value_or("");
    EXPECT_EQ(log.containing("[INFO] Update: the new copy has started; quitting this one").size(), 1u);
    EXPECT_EQ(RunningCopy::bundleVersion(installFolder / "bundle.json"), "1.1");
}

// How a new copy may fail to start: each time it is stopped, this copy goes back in place and runs
// on, and the new one is gone.
struct NoStartRow {
    const char* name;
    std::function<void(test::TestBundle::File& start, const fs::path& marker, const fs::path& pidFile)> prepare;
    std::string logged;
    bool ran; // the new copy ran before it ended or was stopped
    bool hangs = false; // it runs on without a word until it is stopped (writing its process id first)
    bool exchange = true; // false: the copies move one after the other
    bool leavesAProcess = false; // what it started still holds the pipe (its process id in the file)
};

void PrintTo(const NoStartRow& row, std::ostream* out)
{
    *out << row.name;
}

std::string ranLine(const fs::path& marker)
{
    return "echo \"$0 1.1\" >> '" + marker.string() + "'\n";
}

const std::vector<NoStartRow> noStartRows = {
    {"CantBeRun",
        [](test::TestBundle::File& start, const fs::path&, const fs::path&) {
            // Signed as it is: a program file nobody may run.
            start.mode = 0644;
        },
        "[ERROR] Update installed, but the new copy didn't open: Couldn't start ", false},
    {"EndsWithoutAWord",
        [](test::TestBundle::File& start, const fs::path& marker, const fs::path&) {
            start.contents = test::TestBundle::program(ranLine(marker) + "exit 1\n");
        },
        "[ERROR] Update: the new copy ended before it said that it had started", true},
    {"EndsWithoutAWordWhereFoldersCantBeExchanged",
        [](test::TestBundle::File& start, const fs::path& marker, const fs::path&) {
            start.contents = test::TestBundle::program(ranLine(marker) + "exit 1\n");
        },
        "[ERROR] Update: the new copy ended before it said that it had started", true, false, false},
    {"SaysPartOfItsWordAndEnds",
        [](test::TestBundle::File& start, const fs::path& marker, const fs::path&) {
            // The first letter of the line, and a clean end: it never said that it had started.
            start.contents = test::TestBundle::program(
                ranLine(marker) + "[ -z \"$TAMBLOR_READY_FD\" ] || eval \"printf s >&$TAMBLOR_READY_FD\"\nexit 0\n");
        },
        "[ERROR] Update: the new copy ended before it said that it had started", true},
    {"NeverSaysAWord",
        [](test::TestBundle::File& start, const fs::path& marker, const fs::path& pidFile) {
            // The process id appears whole (renamed into place), so the test never reads half of it.
            const std::string pid = "'" + pidFile.string() + "'";
            start.contents = test::TestBundle::program(
                ranLine(marker) + "echo $$ > " + pid + ".new && mv " + pid + ".new " + pid + "\nexec sleep 600\n");
        },
        "[ERROR] Update: the new copy didn't say that it had started within 30 s; stopping it", true, true},
    {"CrashesDuringItsStart",
        [](test::TestBundle::File& start, const fs::path& marker, const fs::path&) {
            start.contents = test::TestBundle::program(ranLine(marker) + "kill -SEGV $$\n");
        },
        "[ERROR] Update: the new copy ended before it said that it had started", true},
    {"EndsLeavingAProcessThatHoldsThePipe",
        [](test::TestBundle::File& start, const fs::path& marker, const fs::path& pidFile) {
            // Its own end doesn't close the pipe: the process it started holds the write end too.
            const std::string pid = "'" + pidFile.string() + "'";
            start.contents = test::TestBundle::program(
                ranLine(marker) + "sleep 600 &\necho $! > " + pid + ".new && mv " + pid + ".new " + pid + "\nexit 1\n");
        },
        "[ERROR] Update: the new copy ended before it said that it had started", true, false, true, true},
    {"HangsWithAProcessThatHoldsThePipe",
        [](test::TestBundle::File& start, const fs::path& marker, const fs::path& pidFile) {
            // Stopped, it goes with what it started: the pipe closes at once.
            const std::string pid = "'" + pidFile.string() + "'";
            start.contents = test::TestBundle::program(ranLine(marker) + "(trap '' TERM; exec sleep 600) &\necho $! > "
                + pid + ".new && mv " + pid + ".new " + pid + "\nexec sleep 600\n");
        },
        "[ERROR] Update: the new copy didn't say that it had started within 30 s; stopping it", true, true, true, true},
};

class NoStartTest : public AppUpdaterTest, public ::testing::WithParamInterface<NoStartRow> {};

TEST_P(NoStartTest, TheNewCopyIsStoppedAndThisOneStaysInPlace)
{
    const NoStartRow& row = GetParam();
    const fs::path pidFile = root / "pid";
    row.prepare(newBundle.files["bin/tamblor"], marker, pidFile);
    Release release = usualRelease();
    release.hooks.exchange = row.exchange;
    publish(release);
    LogLines log;
    updater->updateNow();
    if (row.hangs) {
        // Written just before it waits: the updater waits for its word by then.
        ASSERT_TRUE(scheduler.waitUntil([&] { return fs::exists(pidFile); }));
        scheduler.advance(AppUpdater::newCopyLimit);
    }
    // No more waiting on the clock: a stopped copy's end comes at once.
    ASSERT_TRUE(finish());
    EXPECT_FALSE(quitRequested);
    EXPECT_EQ(updater->phase(), AppUpdater::Phase::failed(std::string(AppUpdater::keptFailure)));
    EXPECT_EQ(updater->statusText(), "Couldn't update: the new version didn't start, so this version stays.");
    EXPECT_EQ(log.containing(row.logged).size(), 1u) << log.all();
    EXPECT_EQ(log.containing("[INFO] Update: Tamblor 1.0 is back at " + installFolder.string()).size(), 1u);
    EXPECT_EQ(log.containing("[INFO] Update: the new copy has started").size(), 0u);

    // This copy in place, nothing of the new one left, nothing announced at the next start.
    EXPECT_EQ(test::snapshotOf(installFolder), before);
    EXPECT_EQ(hiddenCopies(), std::vector<std::string>{});
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_FALSE(defaults.value("updateJustInstalled").has_value());
    EXPECT_EQ(fs::exists(marker), row.ran);
    EXPECT_EQ(steps, (std::vector<std::string>{"stand aside", "take back"}));
    if (row.leavesAProcess) {
        // Ended with the copy that started it (its parent is whoever adopts orphans here).
        const pid_t pid = std::stoi(Files::read(pidFile));
        EXPECT_TRUE(eventually([pid] {
            const std::string stat = Files::readIfPresent("/proc/" + std::to_string(pid) + "/stat").value_or("");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        })) << pid;
    } else if (row.hangs) {
        // Stopped and reaped: no such process any more, not even a zombie.
        const pid_t pid = std::stoi(Files::read(pidFile));
        EXPECT_TRUE(eventually([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows,
    NoStartTest,
    ::testing::ValuesIn(noStartRows),
    [](const ::testing::TestParamInfo<NoStartRow>& info) { return std::string(info.param.name); });

// The program quits while the new copy starts: the new copy is stopped and this one goes back in
// place before the worker pool has ended, though the program doesn't run on.
TEST_F(AppUpdaterTest, AQuitWhileTheNewCopyStartsStopsItAndPutsThisOneBack)
{
    const fs::path pidFile = root / "pid";
    const std::string pid = "'" + pidFile.string() + "'";
    newBundle.files["bin/tamblor"].contents = test::TestBundle::program(
        ranLine(marker) + "echo $$ > " + pid + ".new && mv " + pid + ".new " + pid + "\nexec sleep 600\n");
    publish(usualRelease());
    LogLines log;
    updater->updateNow();
    ASSERT_TRUE(scheduler.waitUntil([&] { return fs::exists(pidFile); }));
    scheduler.runPending();
    quitting.cancel();
    pool.shutdown();
    scheduler.runPending();

    EXPECT_EQ(test::snapshotOf(installFolder), before);
    EXPECT_EQ(hiddenCopies(), std::vector<std::string>{});
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_FALSE(quitRequested);
    EXPECT_EQ(steps, std::vector<std::string>{"stand aside"});
    EXPECT_EQ(log.containing("[INFO] Update: quitting before the new copy had started; Tamblor 1.0 is back at "
                     + installFolder.string())
                  .size(),
        1u)
        << log.all();
    const pid_t copy = std::stoi(Files::read(pidFile));
    EXPECT_TRUE(eventually([copy] { return ::kill(copy, 0) != 0 && errno == ESRCH; })) << copy;
}

// The program's wait for a dictation under way, played by the test: it ends when `ended` settles.
Task<void> dictationUnderWay(SharedOutcome<bool> ended, std::vector<std::string>* steps, CancellationToken stop)
{
    steps->push_back("wait for the dictation");
    const bool done = co_await ended.wait(std::move(stop));
    static_cast<void>(done);
}

// A dictation is under way when the new copy is ready: the update waits for it installed, with
// this copy still in place and the new one not started.
class DictationUnderWayTest : public AppUpdaterTest {
protected:
    void startUpdate()
    {
        publish(usualRelease());
        updater->untilNoDictation
            = [this](CancellationToken stop) { return dictationUnderWay(ended, &steps, std::move(stop)); };
        updater->updateNow();
        ASSERT_TRUE(scheduler.waitUntil([&] { return !steps.empty(); }));
        scheduler.runPending();
        EXPECT_EQ(steps, std::vector<std::string>{"wait for the dictation"});
        EXPECT_EQ(updater->phase(), AppUpdater::Phase::installing());
        EXPECT_FALSE(fs::exists(marker)) << "the new copy started";
        EXPECT_EQ(RunningCopy::bundleVersion(installFolder / "bundle.json"), "1.1");
    }

    SharedOutcome<bool> ended{scheduler};
};

// Once it has ended, this copy steps aside and the new one starts.
TEST_F(DictationUnderWayTest, TheNewCopyStartsOnceItHasEnded)
{
    ASSERT_NO_FATAL_FAILURE(startUpdate());
    ended.succeed(true);
    ASSERT_TRUE(finish()) << updater->statusText().value_or("");
    EXPECT_TRUE(quitRequested);
    EXPECT_EQ(steps, (std::vector<std::string>{"wait for the dictation", "stand aside"}));
    EXPECT_TRUE(eventually([&] { return fs::exists(marker); }));
}

// A quit meanwhile starts nothing: the new version waits installed for the next start.
TEST_F(DictationUnderWayTest, AQuitMeanwhileLeavesTheNewVersionForTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(startUpdate());
    quitting.cancel();
    scheduler.runPending();
    EXPECT_EQ(steps, std::vector<std::string>{"wait for the dictation"});
    EXPECT_FALSE(quitRequested);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(RunningCopy::bundleVersion(installFolder / "bundle.json"), "1.1");
    EXPECT_EQ(defaults.string("updateJustInstalled"), "1.1");
}

TEST_F(AppUpdaterTest, PressingUpdateTwiceDownloadsOnce)
{
    publish(usualRelease());
    updater->updateNow();
    updater->updateNow();
    ASSERT_TRUE(finish());
    updater->updateNow(); // installing: the program is about to quit
    EXPECT_TRUE(quitRequested);
    EXPECT_EQ(requestsFor(test::UpdateStandin::documentPath), 1u);
    EXPECT_EQ(requestsFor(archivePath), 1u);
}

TEST_F(AppUpdaterTest, AFolderItCantReplaceOpensTheDownloadPage)
{
    publish(usualRelease());
    // The build tree: no bundle.json beside the program.
    const fs::path buildTree = root / "build";
    fs::create_directories(buildTree / "bin");
    Files::writeAtomically(buildTree / "bin" / "tamblor", "program");
    updater = AppUpdater::make({scheduler, pool, defaults, standin.service(key.publicKeyText()),
        RunningCopy::at(buildTree / "bin" / "tamblor"), temp, {}, {}});
    updater->openURL = [this](const std::string& address) { opened.push_back(address); };
    LogLines log;
    updater->updateNow();
    scheduler.runPending();
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.example.invalid/download"});
    EXPECT_EQ(updater->phase(), AppUpdater::Phase::idle());
    EXPECT_EQ(updater->statusText(), std::nullopt);
    EXPECT_EQ(standin.server().requestCount(), 0u);
    EXPECT_EQ(
        log.containing("[INFO] Update: can't replace " + buildTree.string() + " in place; opening the download page")
            .size(),
        1u);
}

TEST_F(AppUpdaterTest, ATinyArchiveWithATerabyteHoleIsRefusedAtOnce)
{
    // Hashing the hole would take hours; nothing unsigned is read, so it takes no time at all.
    Release release;
    release.entries = {{"Tamblor/", ArchiveEntry::Type::folder, {}, 0755},
        {"Tamblor/bin/tamblor", ArchiveEntry::Type::sparse, "#!/bin/sh\n", 0755, std::uint64_t{1} << 40}};
    publish(release);
    EXPECT_LT(fs::file_size(root / "Tamblor-1.1.tar.xz"), 1024u);
    const auto started = std::chrono::steady_clock::now();
    updater->updateNow();
    ASSERT_TRUE(finish());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(updater->phase(), AppUpdater::Phase::failed("couldn't check the download's signature."));
    EXPECT_EQ(test::snapshotOf(installFolder), before);
    EXPECT_EQ(hiddenCopies(), std::vector<std::string>{});
    EXPECT_TRUE(tempIsEmpty());
}

// Where folders can't be exchanged: the old copy moves aside, then the new one moves in.
class TwoRenameTest : public AppUpdaterTest {
public:
    // Fails every rename into the install folder from a name that starts with `prefix`, and the
    // first `stagedFailures` ones of the staged copy.
    void failMovesIn(int stagedFailures, Release& release)
    {
        release.hooks.exchange = false;
        release.hooks.failRename = [this, stagedFailures](const fs::path& from, const fs::path& to) {
            if (to != installFolder)
                return 0;
            if (from.filename().string().starts_with(".Tamblor-old-"))
                return EIO;
            return ++stagedTries <= stagedFailures ? EIO : 0;
        };
    }

    std::atomic<int> stagedTries = 0;
};

TEST_F(TwoRenameTest, WhenTheOldCopyCantComeBackTheNewOneGoesIn)
{
    Release release = usualRelease();
    failMovesIn(1, release);
    publish(release);
    LogLines log;
    updater->updateNow();
    ASSERT_TRUE(finish());
    EXPECT_TRUE(quitRequested) << updater->statusText().value_or("");
    EXPECT_EQ(stagedTries, 2);
    EXPECT_EQ(RunningCopy::bundleVersion(installFolder / "bundle.json"), "1.1");
    EXPECT_EQ(Files::read(installFolder / "share" / "tamblor" / "notes.txt"), "Tamblor 1.1 notes\n");
    const auto hidden = hiddenCopies();
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden[0].starts_with(".Tamblor-old-")) << hidden[0];
    EXPECT_EQ(test::snapshotOf(apps / hidden[0]), before);
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_EQ(defaults.string("updateJustInstalled"), "1.1");
    EXPECT_EQ(log.containing("[ERROR] Couldn't move ").size(), 1u);
    EXPECT_EQ(log.containing("[INFO] Update: the new copy went in at the second try").size(), 1u);
}

TEST_F(TwoRenameTest, WhenNeitherCopyMovesInTheLogSaysWhereBothAre)
{
    Release release = usualRelease();
    failMovesIn(2, release);
    publish(release);
    LogLines log;
    updater->updateNow();
    ASSERT_TRUE(finish());
    ASSERT_EQ(updater->phase().which(), Case::failed);
    EXPECT_TRUE(updater->phase().message().starts_with("Couldn't move ")) << updater->phase().message();
    EXPECT_FALSE(fs::exists(installFolder));
    EXPECT_EQ(stagedTries, 2);
    // Both copies complete, under their hidden names.
    auto hidden = hiddenCopies();
    std::sort(hidden.begin(), hidden.end());
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_TRUE(hidden[0].starts_with(".Tamblor-old-")) << hidden[0];
    EXPECT_TRUE(hidden[1].starts_with(".Tamblor-update-")) << hidden[1];
    EXPECT_EQ(test::snapshotOf(apps / hidden[0]), before);
    EXPECT_EQ(RunningCopy::bundleVersion(apps / hidden[1] / "bundle.json"), "1.1");
    EXPECT_EQ(log.containing("[ERROR] Nothing is at " + installFolder.string() + ": the old copy is "
                     + (apps / hidden[0]).string() + " and the new one " + (apps / hidden[1]).string())
                  .size(),
        1u);
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_FALSE(defaults.value("updateJustInstalled").has_value());
}

// ---- Every failure leaves the install folder as it was ----

struct FailureRow {
    const char* name;
    std::string text;
    std::function<void(AppUpdaterTest&, Release&)> prepare;
    bool textIsPrefix = false; // the system's own description follows
};

// Its name in the test list's lines.
void PrintTo(const FailureRow& row, std::ostream* out)
{
    *out << row.name;
}

constexpr std::uint64_t terabyte = std::uint64_t{1} << 40;

std::string notSigned(Mismatch why)
{
    return UpdateError::notSigned(why).description();
}

void changeEntry(Release& release, const std::string& name, const std::function<void(ArchiveEntry&)>& change)
{
    const auto found = std::find_if(
        release.entries.begin(), release.entries.end(), [&](const ArchiveEntry& entry) { return entry.name == name; });
    ASSERT_NE(found, release.entries.end()) << name;
    change(*found);
}

void removeEntry(Release& release, const std::string& name)
{
    std::erase_if(release.entries, [&](const ArchiveEntry& entry) { return entry.name == name; });
}

class UpdateFailureTest : public AppUpdaterTest, public ::testing::WithParamInterface<FailureRow> {
public:
    // Where a row put something of its own in the way.
    fs::path blocker;
};

const std::vector<FailureRow> failureRows = {
    {"DocumentNotFound", "unexpected answer from example.invalid.",
        [](AppUpdaterTest&, Release& r) { r.document = test::StandinReply::with(404, "no"); }},
    {"FileOnAnotherHost", "unexpected answer from example.invalid.",
        [](AppUpdaterTest&, Release& r) { r.file = "https://downloads.example.test/Tamblor-1.1.tar.xz"; }},
    {"DigestNotHexadecimal", "unexpected answer from example.invalid.",
        [](AppUpdaterTest&, Release& r) { r.sha256 = std::string(63, 'a') + "z"; }},
    {"NotNewer", "you already have the latest version.", [](AppUpdaterTest&, Release& r) { r.version = "1.0.0"; }},
    {"ArchiveNotFound", "the download failed.", [](AppUpdaterTest&, Release& r) { r.serveArchive = false; }},
    {"DigestMismatch", "the download was damaged (checksum didn't match).",
        [](AppUpdaterTest&, Release& r) { r.sha256 = Sha256::of("something else"); }},
    {"ArchiveCutShort", "the download couldn't be unpacked.",
        [](AppUpdaterTest&, Release& r) { r.damage = [](std::string& bytes) { bytes.resize(bytes.size() / 2); }; }},
    {"NotAnArchive", "the download couldn't be unpacked.",
        [](AppUpdaterTest&, Release& r) {
            r.damage = [](std::string& bytes) { bytes = std::string(100'000, 'x') + "\n"; };
        }},
    {"NoBundleFolder", "there's no app in the download.",
        [](AppUpdaterTest&, Release& r) {
            removeEntry(r, "Tamblor/");
            for (auto& entry : r.entries)
                entry.name = entry.name.substr(std::string("Tamblor/").size());
        }},
    {"TwoTopLevelFolders", "there's no app in the download.",
        [](AppUpdaterTest&, Release& r) {
            r.entries.push_back({"Other/readme", ArchiveEntry::Type::file, "hi"});
        }},
    {"NoBundleJson", "there's no app in the download.",
        [](AppUpdaterTest&, Release& r) { removeEntry(r, "Tamblor/bundle.json"); }},
    {"NoKeyBuiltIn", "couldn't check the download's signature.", [](AppUpdaterTest&, Release& r) { r.publicKey = ""; }},
    {"KeyOfPaddingOnly", "couldn't check the download's signature.",
        [](AppUpdaterTest&, Release& r) { r.publicKey = "===="; }},
    {"SignatureAfterOtherFiles", "couldn't check the download's signature.",
        [](AppUpdaterTest&, Release& r) {
            // Everything signed, but MANIFEST comes last: the other files would be read unchecked.
            std::rotate(r.entries.begin() + 1, r.entries.begin() + 3, r.entries.end());
        }},
    {"SparseFileBeforeTheSignature", "couldn't check the download's signature.",
        [](AppUpdaterTest&, Release& r) {
            r.entries.insert(r.entries.begin() + 1,
                {"Tamblor/bin/tamblor", ArchiveEntry::Type::sparse, "#!/bin/sh\n", 0755, terabyte});
        }},
    {"SparseFileUnderAListedName", notSigned(Mismatch::notRegular),
        [](AppUpdaterTest&, Release& r) {
            changeEntry(r, "Tamblor/bin/tamblor", [](ArchiveEntry& e) {
                e.type = ArchiveEntry::Type::sparse;
                e.hole = terabyte;
            });
        }},
    {"FileLargerThanSigned", notSigned(Mismatch::changedFile),
        [](AppUpdaterTest&, Release& r) {
            changeEntry(r, "Tamblor/share/tamblor/notes.txt", [](ArchiveEntry& e) { e.contents.append(1 << 20, ' '); });
        }},
    {"NoSignature", "couldn't check the download's signature.",
        [](AppUpdaterTest&, Release& r) { removeEntry(r, "Tamblor/MANIFEST.sig"); }},
    {"AnotherKey", notSigned(Mismatch::badSignature),
        [](AppUpdaterTest& t, Release& r) {
            const test::ReleaseKey other;
            r.entries = t.newBundle.archiveEntries(other);
        }},
    {"FileChangedAfterSigning", notSigned(Mismatch::changedFile),
        [](AppUpdaterTest&, Release& r) {
            changeEntry(r, "Tamblor/bin/tamblor", [](ArchiveEntry& e) { e.contents = "#!/bin/sh\necho owned\n"; });
        }},
    {"ModeChanged", notSigned(Mismatch::changedMode),
        [](AppUpdaterTest&, Release& r) {
            changeEntry(r, "Tamblor/libexec/tamblor/whisper-cli", [](ArchiveEntry& e) { e.mode = 0777; });
        }},
    {"FileMissing", notSigned(Mismatch::missingFile),
        [](AppUpdaterTest&, Release& r) { removeEntry(r, "Tamblor/share/tamblor/notes.txt"); }},
    {"ExtraFile", notSigned(Mismatch::unlistedEntry),
        [](AppUpdaterTest&, Release& r) {
            r.entries.push_back({"Tamblor/bin/extra", ArchiveEntry::Type::file, "#!/bin/sh\n", 0755});
        }},
    {"ExtraFolder", notSigned(Mismatch::unlistedEntry),
        [](AppUpdaterTest&, Release& r) {
            r.entries.push_back({"Tamblor/autostart/", ArchiveEntry::Type::folder, {}, 0755});
        }},
    {"ClimbingEntry", notSigned(Mismatch::unsafeName),
        [](AppUpdaterTest&, Release& r) {
            r.entries.push_back({"Tamblor/../evil", ArchiveEntry::Type::file, "x"});
        }},
    {"AbsoluteEntry", notSigned(Mismatch::unsafeName),
        [](AppUpdaterTest& t, Release& r) {
            r.entries.push_back({(t.root / "evil").string(), ArchiveEntry::Type::file, "x"});
        }},
    {"LinkEntry", notSigned(Mismatch::notRegular),
        [](AppUpdaterTest&, Release& r) {
            r.entries.push_back({"Tamblor/bin/link", ArchiveEntry::Type::symlink, "/etc/passwd", 0777});
        }},
    {"FifoEntry", notSigned(Mismatch::notRegular),
        [](AppUpdaterTest&, Release& r) {
            r.entries.push_back({"Tamblor/bin/pipe", ArchiveEntry::Type::fifo, {}, 0644});
        }},
    {"HardLinkEntry", notSigned(Mismatch::hardLink),
        [](AppUpdaterTest&, Release& r) {
            r.entries.push_back({"Tamblor/bin/again", ArchiveEntry::Type::hardLink, "Tamblor/bin/tamblor", 0755});
        }},
    {"SetuidEntry", notSigned(Mismatch::specialBits),
        [](AppUpdaterTest&, Release& r) {
            changeEntry(r, "Tamblor/bin/tamblor", [](ArchiveEntry& e) { e.mode = 04755; });
        }},
    {"VersionMismatch", "the download is version 1.2, not 1.1.",
        [](AppUpdaterTest& t, Release& r) {
            test::TestBundle bundle = t.newBundle;
            bundle.files["bundle.json"].contents = R"({"id": "local.corvela.app", "version": "1.2"})";
            r.entries = bundle.archiveEntries(t.key);
        }},
    {"PartMissing", "the download has no libexec/tamblor/tamblor-desktop.",
        [](AppUpdaterTest& t, Release& r) {
            test::TestBundle bundle = t.newBundle;
            bundle.files.erase("libexec/tamblor/tamblor-desktop");
            r.entries = bundle.archiveEntries(t.key);
        }},
    {"PartWithoutAnIdentity", "the download's program files aren't of one build.",
        [](AppUpdaterTest& t, Release& r) {
            test::TestBundle bundle = t.newBundle;
            bundle.files["libexec/tamblor/tamblor-cli"].contents = "#!/bin/sh\nexit 0\n";
            r.entries = bundle.archiveEntries(t.key);
        }},
    {"PartOfAnotherBuild", "the download's program files aren't of one build.",
        [](AppUpdaterTest& t, Release& r) {
            test::TestBundle bundle = t.newBundle;
            bundle.files["libexec/tamblor/tamblor-desktop"].contents
                = "#!/bin/sh\n# tamblor build " + std::string(64, 'b') + "\nexit 0\n";
            r.entries = bundle.archiveEntries(t.key);
        }},
    {"StartOfTwoBuilds", "the download's program files aren't of one build.",
        [](AppUpdaterTest& t, Release& r) {
            test::TestBundle bundle = t.newBundle;
            bundle.files["bin/tamblor"].contents += "# tamblor build " + std::string(64, 'b') + "\n";
            r.entries = bundle.archiveEntries(t.key);
        }},
    {"StagedFileChangedBetweenTheChecks", notSigned(Mismatch::changedFile),
        [](AppUpdaterTest&, Release& r) {
            r.hooks.afterStaging
                = [](const fs::path& staged) { Files::writeAtomically(staged / "bin" / "tamblor", "changed"); };
        }},
    {"SecondStepOfTheExchangeFails", "Couldn't move ",
        [](AppUpdaterTest& t, Release& r) {
            auto& self = static_cast<UpdateFailureTest&>(t);
            // Something already at the old copy's name, which a folder can't replace.
            r.hooks.betweenSwapSteps = [&self](const BundleSwap::Paths& paths) {
                // The exchange has happened: the new copy is in place, the old one under the staged name.
                EXPECT_EQ(RunningCopy::bundleVersion(paths.installFolder / "bundle.json"), "1.1");
                EXPECT_EQ(RunningCopy::bundleVersion(paths.staged / "bundle.json"), "1.0");
                self.blocker = paths.old;
                fs::create_directories(paths.old / "in-the-way");
            };
        },
        true},
    {"SecondRenameFails", "Couldn't move ",
        [](AppUpdaterTest& t, Release& r) {
            auto& self = static_cast<UpdateFailureTest&>(t);
            r.hooks.exchange = false;
            // The staged copy taken away before it can move in.
            r.hooks.betweenSwapSteps = [&self](const BundleSwap::Paths& paths) {
                // The old copy has moved aside: nothing at the install path for a moment.
                EXPECT_FALSE(fs::exists(paths.installFolder));
                EXPECT_EQ(RunningCopy::bundleVersion(paths.old / "bundle.json"), "1.0");
                self.blocker = self.root / "taken";
                fs::rename(paths.staged, self.blocker);
            };
        },
        true},
};

TEST_P(UpdateFailureTest, FailsWithItsTextAndLeavesEverythingAsItWas)
{
    const FailureRow& row = GetParam();
    Release release = usualRelease();
    row.prepare(*this, release);
    publish(release);
    LogLines log;
    updater->updateNow();
    ASSERT_TRUE(finish());

    const auto& phase = updater->phase();
    ASSERT_EQ(phase.which(), Case::failed);
    if (row.textIsPrefix)
        EXPECT_TRUE(phase.message().starts_with(row.text)) << phase.message();
    else
        EXPECT_EQ(phase.message(), row.text);
    EXPECT_EQ(updater->statusText(), "Couldn't update: " + phase.message());
    EXPECT_EQ(phases.back(), phase);
    EXPECT_EQ(log.containing("[ERROR] Update failed: " + phase.message()).size(), 1u);
    // The archive library's own words go to the log only.
    const bool unpacking = row.text == "the download couldn't be unpacked.";
    EXPECT_EQ(log.containing("[ERROR] Update: the archive library reported: ").size(), unpacking ? 1u : 0u);

    if (!blocker.empty())
        fs::remove_all(blocker);
    EXPECT_EQ(test::snapshotOf(installFolder), before);
    EXPECT_EQ(hiddenCopies(), std::vector<std::string>{});
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_FALSE(fs::exists(root / "evil"));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(defaults.value("updateJustInstalled").has_value());
    EXPECT_FALSE(quitRequested);

    // Another try starts over from the version document.
    const std::size_t documents = requestsFor(test::UpdateStandin::documentPath);
    updater->updateNow();
    EXPECT_EQ(updater->phase(), AppUpdater::Phase::downloading());
    ASSERT_TRUE(finish());
    EXPECT_EQ(requestsFor(test::UpdateStandin::documentPath), documents + 1);
    if (!blocker.empty())
        fs::remove_all(blocker);
}

INSTANTIATE_TEST_SUITE_P(Rows,
    UpdateFailureTest,
    ::testing::ValuesIn(failureRows),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

} // namespace
