#pragma once

#include "dictation/DictationFixture.h"
#include "dictation/DictationJobRunner.h"

#include "cleanup/CleanupRuntime.h"
#include "cleanup/SpendTracker.h"
#include "notes/Inbox.h"
#include "platform/linux/HunspellSpellChecker.h"
#include "platform/sim/MemoryUserDefaults.h"
#include "platform/sim/ScriptedOnDeviceModel.h"
#include "platform/sim/SimApplicationIndex.h"
#include "settings/DictationHistory.h"
#include "settings/StatsStore.h"
#include "standins/LanguageModelStandin.h"
#include "standins/StandinServer.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace tamblor::test {

// The controller with the real dictation job on the virtual clock: key events through the real
// keyboard monitor, the real transcription service with its remote engine against a stand-in on
// 127.0.0.1 (each dictation hears what the test scripts), the real cleaner against a language-model
// stand-in, the real inbox, history and statistics stores in a temporary settings folder, and a
// simulated focused field that takes what is pasted.
class JobFixture : public DictationFixture {
public:
    JobFixture();
    ~JobFixture() override;

    // The defaults with the remote engine (language detected by the stand-in) and OpenRouter
    // cleanup.
    static Config jobDefaults();
    // Makes the controller and the runner; the text field has the focus.
    void startJobs(Config settings = jobDefaults(),
        const std::string& hotkey = "right_option",
        const std::optional<std::string>& noteKey = "right_control");

    // What the next transcription request hears ("english" or "german"), or how it fails.
    void hear(std::string text, std::string language = "english");
    void hearReply(StandinReply reply);
    // A held dictation of `seconds` from `at`.
    static std::vector<KeyStep> dictation(double at, double seconds = 1.0);
    // Runs key scripts merged in time order, then moves the clock on to `until`.
    void runAll(std::vector<std::vector<KeyStep>> parts, double until);

    // The focused field of the front application: pasting inserts at the selection, BackSpace
    // deletes the selection, Return is counted.
    std::string fieldText() const;
    void setField(const std::u16string& text, TextRange selection);
    int returns() const;
    std::string otherText() const;
    // Another application comes to the front (with its own field).
    void switchToOtherApp();
    // Gives the keyboard focus to an element of the front application (a button, say).
    void focus(SimAccessibility::ElementPtr element, std::int32_t pid = editorPid);
    // A dictation whose transcription is held until the gate opens: the worker pool stays busy
    // meanwhile, so the keys that follow wait for the microphone themselves.
    std::shared_ptr<StandinGate> hearLater(std::string text, std::string language = "english");
    void pressHotkeyAndSpeak(double seconds);
    void releaseAll(const std::shared_ptr<StandinGate>& gate);
    // An application behind its keys: what a Ctrl+V brings (read from the clipboard at the key)
    // lands this long after it.
    std::chrono::milliseconds pasteLag{0};
    // "4.00 ctrl+v" ... only the keys the field got.
    std::vector<std::string> keysPosted() const { return posted; }

    // Requests the stand-ins got: transcriptions, cleanups.
    std::size_t transcriptions() const { return speechStandin.requestCount(); }
    std::size_t cleanups() const { return llm.requestCount(); }
    // The user message of the n-th cleanup request.
    std::string cleanupRequest(std::size_t index) const;

    std::filesystem::path settingsFolder;
    StandinServer speechStandin;
    LanguageModelStandin llm;
    ScriptedOnDeviceModel onDevice;
    SimApplicationIndex applications;
    MemoryUserDefaults defaultsStore;
    HunspellSpellChecker spellChecker{"/usr/share/hunspell", "en_US"};
    std::unique_ptr<CleanupRuntime> cleanupRuntime;
    std::unique_ptr<Inbox> inbox;
    std::unique_ptr<DictationHistory> history;
    std::unique_ptr<StatsStore> stats;
    std::unique_ptr<SpendTracker> spending;
    std::shared_ptr<DictationJobRunner> runner;
    SimAccessibility::ElementPtr field;
    SimAccessibility::ElementPtr otherField;
    SimAccessibility::ElementPtr focused;
    static constexpr std::int32_t editorPid = 1234;
    static constexpr std::int32_t otherPid = 5678;

private:
    StandinReply nextHeard();
    void keyPosted(const std::string& event);

    mutable std::mutex m_mutex;
    std::deque<StandinReply> m_heard;
    int m_returns = 0;
};

class JobTest : public ::testing::Test, public JobFixture {};

} // namespace tamblor::test
