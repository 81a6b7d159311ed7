#pragma once

#include "dictation/DraftByVoice.h"
#include "input/AudioRecorder.h"
#include "recognition/LocalWhisper.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class DictationController;
class DictationJobRunner;

// Edit by voice, polish and draft by voice: a spoken instruction rewrites the selected text
// ("make it shorter"), a tap with Control polishes it, and with nothing selected a spoken request
// writes a new text at the caret, or changes the draft written there in the last two minutes.
// Each becomes one job in the controller's queue; the language model answers through the
// runner's cleaner. Main thread only.
class EditByVoice final : public std::enable_shared_from_this<EditByVoice> {
public:
    // What a polish asks for in place of a spoken instruction.
    static constexpr std::string_view polishInstruction
        = "Make this read the way a native speaker would write it: fix every grammar, spelling, punctuation and "
          "word-choice mistake, and reword only the phrases that sound unnatural or non-native. Keep my tone, style, "
          "meaning, formatting and roughly the same length; don't make it more formal or add anything. Keep it in "
          "the language it's written in; never translate it. If it already reads naturally, return it unchanged.";
    // A spoken edit with nothing selected changes the last draft only this long after it was found.
    static constexpr Scheduler::Duration followUpWindow = std::chrono::seconds(120);

    static std::shared_ptr<EditByVoice> create(std::weak_ptr<DictationController> controller,
        std::weak_ptr<DictationJobRunner> runner);

    // Queues an edit of the selection spoken as `samples`; without samples, a polish.
    void processEdit(std::optional<AudioRecorder::Samples> samples, std::optional<LanguageCheck> earlyLanguage);

    // Where the last draft went, once found.
    const std::optional<DraftByVoice::Place>& lastDraft() const { return m_lastDraft; }
    // Forgets the last draft's place and looks for the new draft in the focused field 250 ms from
    // now (and 600 ms after that), so that a spoken follow-up can change it.
    void rememberDraft(std::string text);

private:
    EditByVoice(std::weak_ptr<DictationController> controller, std::weak_ptr<DictationJobRunner> runner);

    std::weak_ptr<DictationController> m_controller;
    std::weak_ptr<DictationJobRunner> m_runner;
    std::optional<DraftByVoice::Place> m_lastDraft;
};

} // namespace tamblor
