// What every command-line run does first with the audio copies it hands to the speech engine.
#include "cli/CLI.h"

#include "recognition/TempAudioFile.h"

#include <csignal>

namespace tamblor::CLI {

namespace {

// The run ends as the signal would have ended it, without the copies of the user's audio.
extern "C" void endWithoutAudio(int signal)
{
    TempAudioFile::removeAllNow();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

} // namespace

void guardTemporaryAudio(const std::filesystem::path& tempDir)
{
    // A run killed outright (SIGKILL, a power cut) leaves its copy: the next run of any mode takes
    // it away, and a copy that another running program uses stays.
    TempAudioFile::sweep(tempDir);
    struct sigaction ending {};
    ending.sa_handler = endWithoutAudio;
    ::sigemptyset(&ending.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaddset(&ending.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &ending, nullptr);
}

} // namespace tamblor::CLI
