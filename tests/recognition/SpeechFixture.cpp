#include "recognition/SpeechFixture.h"

#include "input/AudioRecorder.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace tamblor::test {
namespace {

// Settings folder and log of this test process, set before anything reads them.
const std::filesystem::path& processFolder()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("tamblor-speech-tests-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "config");
        std::filesystem::create_directories(path / "state");
        ::setenv("CORVELA_CONFIG_DIR", (path / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (path / "state").c_str(), 1);
        return path;
    }();
    return folder;
}

// Made before main() and removed after the last test of the process.
struct ProcessFolderCleanup {
    ProcessFolderCleanup() { processFolder(); }
    ~ProcessFolderCleanup()
    {
        std::error_code error;
        std::filesystem::remove_all(processFolder(), error);
    }
} processFolderCleanup;

std::string uniqueName()
{
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info ? info->name() : "case") + "-" + std::to_string(++counter);
}

} // namespace

SpeechFixture::SpeechFixture()
{
    root = processFolder() / uniqueName();
    std::filesystem::create_directories(root / "models");
    std::filesystem::create_directories(root / "tmp");
    ::chmod((root / "tmp").c_str(), 0700);
    englishServer = std::make_unique<WhisperServer>(scheduler, pool, "english", root / "whisper-server.pid");
    multilingualServer
        = std::make_unique<WhisperServer>(scheduler, pool, "multilingual", root / "whisper-server-multilingual.pid");
    SpeechPlaces places;
    places.modelsDir = root / "models";
    places.tempDir = root / "tmp";
    places.searchPath = "";
    runtime.reset(new SpeechRuntime{scheduler, pool, *englishServer, *multilingualServer, places, {}});
    config.keepLoadedMinutes = 0;
}

SpeechFixture::~SpeechFixture()
{
    englishServer->stop();
    multilingualServer->stop();
    pool.waitForIdle();
    scheduler.runPending();
    pool.shutdown();
    std::error_code error;
    std::filesystem::remove_all(root, error);
}

std::vector<std::string> SpeechFixture::leftoverAudio() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(runtime->places.tempDir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("corvela-"))
            names.push_back(name);
    }
    return names;
}

std::vector<float> SpeechFixture::tone(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    return samples;
}

std::filesystem::path SpeechFixture::writeWav(const std::string& name, double seconds) const
{
    const auto path = root / name;
    Files::writeAtomically(path, AudioRecorder::wavData(tone(seconds)));
    return path;
}

std::string logText()
{
    Log::detail::waitForWrites();
    return Files::readIfPresent(Paths::logFile()).value_or("");
}

std::filesystem::path testModel(const std::string& fileName, const std::string& phrase, const std::string& language)
{
    const auto folder = std::filesystem::path(tamblor::testBinaryDir()) / "test-models";
    const auto path = folder / fileName;
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(folder);
    const auto partial = folder / (fileName + "." + std::to_string(::getpid()));
    const std::string command = "python3 '" + tamblor::testSourceDir() + "/tests/fixtures/make_test_model.py' '"
        + partial.string() + "' --phrase '" + phrase + "' --lang " + language;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("could not generate " + fileName);
    std::filesystem::rename(partial, path);
    return path;
}

std::filesystem::path realWhisperCli()
{
    return std::filesystem::path(tamblor::testPartsDir()) / "whisper-cli";
}

std::filesystem::path realWhisperServer()
{
    return std::filesystem::path(tamblor::testPartsDir()) / "whisper-server";
}

FakeWhisperCli::FakeWhisperCli(const std::filesystem::path& folder)
    : m_folder(folder)
{
    std::filesystem::create_directories(folder);
    const std::string script = R"SH(#!/bin/sh
here=$(dirname "$0")
echo $$ >> "$here/pids"
for a in "$@"; do printf '%s\037' "$a"; done >> "$here/runs"
printf '\n' >> "$here/runs"
[ -f "$here/sleep" ] && sleep "$(cat "$here/sleep")" && touch "$here/woke"
case " $* " in
  *" -dl "*) [ -f "$here/detect" ] && echo "whisper_full_with_state: auto-detected language: $(cat "$here/detect") (p = 0.97)" >&2 ;;
  *) [ -f "$here/stdout" ] && cat "$here/stdout" ;;
esac
[ -f "$here/stderr" ] && cat "$here/stderr" >&2
exit "$(cat "$here/status" 2>/dev/null || echo 0)"
)SH";
    Files::writeAtomically(folder / "whisper-cli", script);
    ::chmod((folder / "whisper-cli").c_str(), 0755);
}

std::string FakeWhisperCli::path() const
{
    return (m_folder / "whisper-cli").string();
}

void FakeWhisperCli::answer(const std::string& stdoutText, const std::string& stderrText, int status) const
{
    Files::writeAtomically(m_folder / "stdout", stdoutText);
    Files::writeAtomically(m_folder / "stderr", stderrText);
    Files::writeAtomically(m_folder / "status", std::to_string(status));
}

void FakeWhisperCli::detects(const std::string& language) const
{
    Files::writeAtomically(m_folder / "detect", language);
}

void FakeWhisperCli::sleeps(double seconds) const
{
    Files::writeAtomically(m_folder / "sleep", std::to_string(seconds));
}

std::vector<int> FakeWhisperCli::pids() const
{
    std::vector<int> result;
    std::istringstream in(Files::readIfPresent(m_folder / "pids").value_or(""));
    for (int pid = 0; in >> pid;)
        result.push_back(pid);
    return result;
}

std::vector<std::vector<std::string>> FakeWhisperCli::runs() const
{
    std::vector<std::vector<std::string>> result;
    std::istringstream in(Files::readIfPresent(m_folder / "runs").value_or(""));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> arguments;
        std::size_t start = 0;
        for (std::size_t end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1)
            arguments.push_back(line.substr(start, end - start));
        result.push_back(arguments);
    }
    return result;
}

} // namespace tamblor::test
