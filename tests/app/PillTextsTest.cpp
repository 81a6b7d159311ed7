// Every text the program puts on the pill, laid out at the size the pill takes for it in the
// default font: none may be cut. The texts come from the functions that build them where there
// are such (failure texts, download notices, summaries), and as written in the code elsewhere;
// a scan of the program's source finds every place that hands the pill a text, and each must be
// among them.
#include "app/FirstRunTexts.h"
#include "app/SaveFailureNotice.h"
#include "cleanup/LLMCleaner.h"
#include "dictation/DraftByVoice.h"
#include "dictation/ShortFailure.h"
#include "input/AudioRecorder.h"
#include "pill/Icons.h"
#include "pill/PillPlacement.h"
#include "pill/PillTestSupport.h"
#include "pill/PillView.h"
#include "recognition/SpeechModel.h"
#include "recognition/TranscriptionError.h"
#include "support/HttpClient.h"
#include "text/OutputLanguage.h"
#include "text/TextInserter.h"

#include "app/PillTextSources.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <functional>
#include <string>
#include <vector>

using namespace tamblor;

namespace {

using Provider = LLMCleaner::Provider;

// One state of the pill and the texts it must show whole.
struct Shown {
    // Names the state when a check fails; the helpers below use the text itself.
    std::string what;
    // Puts a fresh model into this state, so no state depends on the one laid out before it.
    std::function<void(PillModel&)> set;
    // In the order the layout yields them, because the comparison in showsWhole is of whole lists.
    std::vector<std::string> texts;
};

Shown message(const std::string& text, bool isError)
{
    // The function runs after this one has returned, so it holds copies of the text and the flag.
    return {text, [=](PillModel& m) { m.setPhase(PillModel::Message{text, isError}); }, {text}};
}

Shown notice(const std::string& text, const std::string& icon)
{
    return {text, [=](PillModel& m) { m.setPhase(PillModel::Notice{text, icon}); }, {text}};
}

// A finished job's text with a before and after: a card with this title, or a notice when the
// card is off.
std::vector<Shown> summary(const std::string& text, const std::string& icon)
{
    // The pill can show the same summary in two shapes with different room for the title, so each
    // summary counts as two states. The card has to show the texts on both sides of the change as
    // well.
    Shown card{text + " (card)",
        [=](PillModel& m) {
            m.setPhase(PillModel::Compare{text, icon, "Before", "After"});
        },
        {text, "Before", "After"}};
    return {notice(text, icon), card};
}

std::vector<std::string> cleanupProblems()
{
    // Eleven errors for each of six providers, plus the one fixed text, give 67 entries. Texts
    // that come out equal for several providers are laid out again, which costs time but changes
    // no result.
    std::vector<std::exception_ptr> errors{std::make_exception_ptr(LLMCleaner::NoAnswer(30)),
        std::make_exception_ptr(LLMCleaner::EditError(LLMCleaner::EditError::Kind::cutOff)),
        std::make_exception_ptr(std::runtime_error("other"))};
    // The body is left empty, so these texts come from the status and the provider.
    for (const long status : {401L, 402L, 404L, 429L, 503L})
        errors.push_back(std::make_exception_ptr(LLMCleaner::HTTPError(status, "")));
    for (const auto kind : {HttpError::Kind::timedOut, HttpError::Kind::notConnected, HttpError::Kind::other})
        errors.push_back(std::make_exception_ptr(HttpError(kind, "")));
    std::vector<std::string> out{"AI reply didn't fit"};
    for (const Provider provider : {Provider::openrouter, Provider::anthropic, Provider::openai, Provider::groq,
             Provider::ollama, Provider::apple})
        for (const auto& error : errors)
            out.push_back(LLMCleaner::problem(error, provider));
    return out;
}

std::vector<std::string> transcriptionProblems()
{
    // One text for each of the seven kinds of error listed and one for an exception of another
    // type, eight in all. Callers add the ending, since the same problem is shown with different
    // ones.
    std::vector<std::string> out;
    for (const TranscriptionError& error : {TranscriptionError::modelNotFound("/m"),
             TranscriptionError::whisperFailed("x"), TranscriptionError::noAPIKey("GROQ_API_KEY"),
             TranscriptionError::keyringUnreadable("GROQ_API_KEY", "the keyring is locked"),
             TranscriptionError::api("x"), TranscriptionError::whisperNotFound(), TranscriptionError::timedOut()})
        out.push_back(ShortFailure::forDictation(std::make_exception_ptr(error)));
    out.push_back(ShortFailure::forDictation(std::make_exception_ptr(std::runtime_error("other"))));
    return out;
}

std::vector<Shown> everyText()
{
    // Both the layout test and the source test draw on this list: the first proves that each entry
    // fits, the second that the source's texts are among them. A text added to the program belongs
    // here with the widest values it can take.
    const SpeechModel& english = SpeechModel::english();
    const SpeechModel& german = SpeechModel::german();
    std::vector<Shown> all;
    const auto add = [&all](std::vector<Shown> more) { all.insert(all.end(), more.begin(), more.end()); };

    // While recording and working.
    const auto listening = [](RecordingMode mode, double elapsed, std::function<void(PillModel&)> more = {}) {
        // The extra step runs last, so it can add to the listening state set up before it. It is
        // copied into the returned function, as the argument is gone by the time the state is
        // used.
        return [=](PillModel& m) {
            m.setPhase(PillModel::Listening{mode});
            m.setElapsed(elapsed);
            if (more)
                more(m);
        };
    };
    // 5999 seconds are 99 minutes and 59 seconds, the widest time with two-digit minutes. The hold
    // states expect no time, the hands-free ones do.
    add({{"listening", listening(RecordingMode::hold, 1), {"Listening"}},
        {"listening with copied items", listening(RecordingMode::hold, 1, [](PillModel& m) { m.setCopiedCount(99); }),
            {"Listening", "99 copied"}},
        {"hands-free at the limit", listening(RecordingMode::handsFree, 5999), {"99:59"}},
        {"muted", listening(RecordingMode::handsFree, 5999, [](PillModel& m) { m.setIsMuted(true); }),
            {"Muted · 99:59"}},
        {"note", listening(RecordingMode::hold, 1, [](PillModel& m) { m.setIsNote(true); }), {"Note"}},
        {"adding to a note",
            listening(RecordingMode::hold, 1,
                [](PillModel& m) {
                    m.setIsNote(true);
                    m.setIsAppending(true);
                }),
            {"Adding to note"}},
        {"adding, timed",
            listening(RecordingMode::handsFree, 5999,
                [](PillModel& m) {
                    m.setIsNote(true);
                    m.setIsAppending(true);
                }),
            {"Adding · 99:59"}},
        {"note, timed", listening(RecordingMode::handsFree, 5999, [](PillModel& m) { m.setIsNote(true); }),
            {"Note · 99:59"}},
        {"edit", listening(RecordingMode::hold, 1, [](PillModel& m) { m.setIsEdit(true); }), {"Edit selection"}},
        {"edit, timed", listening(RecordingMode::handsFree, 5999, [](PillModel& m) { m.setIsEdit(true); }),
            {"Edit · 99:59"}}});
    // The first element is spelled out as a tuple, which gives the braced ones after it their
    // type.
    for (const auto& [caption, note, edit] :
        {std::tuple{"Transcribing", false, false}, {"Saving note", true, false}, {"Editing\u2026", false, true}}) {
        all.push_back({caption,
            [note, edit](PillModel& m) {
                m.setPhase(PillModel::Transcribing{});
                m.setIsNote(note);
                m.setIsEdit(edit);
                // Armed sending is switched on to put the caption next to whatever that adds to
                // the pill; the caption still has to be the one text shown.
                m.setSendArmed(true);
            },
            {caption}});
    }
    all.push_back({"waiting for the keyboard",
        [](PillModel& m) {
            m.setPhase(PillModel::Transcribing{true, ""});
            m.setSendArmed(true);
        },
        {"Waiting for keyboard"}});
    // The last key is a chord with four modifiers, far longer than the others, to stretch the
    // texts that name a key.
    for (const char* key : {"Right Alt", "Right Ctrl", "Ctrl+Alt+V", "Ctrl+Shift+Alt+Super+F12"}) {
        all.push_back(message(std::string(key) + " held · text copied", true));
        all.push_back(message(std::string(key) + " held · not sent", true));
        all.push_back({std::string("waiting for ") + key,
            [key](PillModel& m) {
                // Capturing the bare pointer is fine here because the names are string literals,
                // which live as long as the program.
                m.setPhase(PillModel::Transcribing{false, key});
                m.setSendArmed(true);
            },
            {std::string("Waiting for ") + key}});
    }
    all.push_back({"polishing",
        [](PillModel& m) {
            m.setPhase(PillModel::Transcribing{});
            // The detail is expected behind the edit caption, so the two come out as one text,
            // "Editing: Polishing".
            m.setIsEdit(true);
            m.setDetail("Polishing");
        },
        {"Editing: Polishing"}});

    // The speech models and the first run.
    for (const auto& models : {std::vector{english}, std::vector{german}, std::vector{english, german}})
        all.push_back(notice(FirstRunTexts::downloading(models), "arrow.down.circle.fill"));
    // Pointers avoid copying the models; the texts are built at once, so nothing keeps them
    // afterwards.
    for (const SpeechModel* model : {&english, &german}) {
        all.push_back(message(FirstRunTexts::downloadFailed(*model), true));
        all.push_back(notice(FirstRunTexts::ready(*model), "checkmark.circle.fill"));
    }
    // The key name is misspelt on purpose: the text reports a name that isn't known. The same
    // spelling appears in the table of computed places below.
    for (const char* text :
        {"Speech model downloading · 100%", "Speech model almost ready", "Download the speech model first",
            "config.json error", "Unknown hotkey \"right_optoin\", using right_option"})
        all.push_back(message(text, true));
    // Two digits in each part of the version leave room for numbers wider than single digits.
    for (const char* text : {"Updated to Tamblor 10.10.10", "Backup saved", "Backup restored"})
        all.push_back(notice(text, "checkmark.circle.fill"));
    // The pair with neither failure is left out, as there would be nothing to report.
    for (const auto& [history, statistics] : {std::pair{true, false}, {false, true}, {true, true}})
        all.push_back(message(SaveFailureNotice::message(history, statistics), true));

    // The microphone.
    for (const auto& error : {AudioRecorder::RecorderError::couldNotStart("Built-in Audio Analog Stereo"),
             AudioRecorder::RecorderError::permissionDenied(), AudioRecorder::RecorderError::noInputDevice(),
             AudioRecorder::RecorderError::converterFailed(), AudioRecorder::RecorderError::tooLong()})
        all.push_back(message(error.description(), true));
    for (const char* text : {"Microphone access denied", "Microphone not responding",
             "Microphone stopped · retry from menu", "Microphone stopped"})
        all.push_back(message(text, true));

    // Dictations, notes, edits and drafts as they end.
    for (const char* text : {"Cancelled", "Nothing to paste yet", "Too short to transcribe", "Hold a little longer",
             "No speech heard", "Nothing to scratch", "Removed", "Scratched", "Previous text not removed",
             "Already reads well · no change", "No change · be more specific", "App changed · edit copied",
             "App changed · draft copied", "Select text to edit first", "Select text to polish first"})
        all.push_back(message(text, false));
    // "Previous text not removed" is also in the list above; here it is laid out as an error,
    // there as a plain message.
    for (const char* text : {"Keyboard busy · not sent", "Keyboard busy · text copied", "Inbox not saved · text copied",
             "Editing needs an AI model", "Previous text not removed", "Cleanup failed; typed as heard"})
        all.push_back(message(text, true));
    // The reasons a save of inbox.json gives, the longest among them.
    for (const char* reason : {"No space left on device", "Read-only file system", "Disk quota exceeded",
             "File too large", "Is a directory", "Input/output error", "inbox.json not written"})
        all.push_back(message("Note not saved · " + std::string(reason), true));
    // The seven-digit count is there for width, the smaller one as an ordinary case.
    for (const char* text : {"Typed the rest · 1153 characters", "Typed the rest · 1234567 characters"})
        all.push_back(notice(text, "checkmark.circle.fill"));
    // "Note saved" comes twice because it is shown with two different icons, and each pairing is
    // laid out.
    for (const auto& [text, icon] : {std::pair{"Keyboard busy · saved to Inbox", "tray.and.arrow.down.fill"},
             {"Saved to Inbox", "tray.and.arrow.down.fill"}, {"Note saved", "pin.fill"}, {"Note saved", "note.text"},
             {"Added to note", "text.append"},
             {"Learned \u201CKubernetes\u201D and \u201CKlaviyo\u201D", "text.book.closed"}})
        all.push_back(notice(text, icon));
    // Each of the four results is tried both with nothing typed and with part of the text typed,
    // eight messages in all.
    for (const auto reason : {KeyPoster::Result::focusChanged, KeyPoster::Result::modifiersHeld,
             KeyPoster::Result::keyboardHeld, KeyPoster::Result::unavailable})
        for (const bool partly : {false, true})
            all.push_back(message(ShortFailure::forInsertion(TextInserter::InsertionError(reason, partly)), true));
    for (const std::string& problem : transcriptionProblems()) {
        // Eight problems with three endings each give 24 messages. The endings are taken from
        // ShortFailure itself, so a change of wording there is laid out here without an edit.
        all.push_back(message(problem + std::string(ShortFailure::retryFromMenu), true));
        all.push_back(message(problem + std::string(ShortFailure::nothingChanged), true));
        all.push_back(message(problem + std::string(ShortFailure::nothingWritten), true));
    }
    all.push_back(message("Edit failed" + std::string(ShortFailure::nothingChanged), true));
    all.push_back(message("Draft failed" + std::string(ShortFailure::nothingWritten), true));
    all.push_back(message("Not translated · AI unavailable", true));
    // The longest combinations are likely to come from here: 67 problems in four settings, 268
    // messages, with the fixed words once in front and otherwise behind.
    for (const std::string& problem : cleanupProblems()) {
        all.push_back(message(problem + " · typed as heard", true));
        all.push_back(message("Not translated · " + problem, true));
        all.push_back(message(problem + std::string(ShortFailure::nothingChanged), true));
        all.push_back(message(problem + std::string(ShortFailure::nothingWritten), true));
    }
    // Goes through the program's own list of languages, so a language added there is covered at
    // once.
    for (const OutputLanguage::Option& option : OutputLanguage::options)
        add(summary("Translated into " + std::string(option.name), "character.bubble.fill"));
    // A thousand characters against a single one makes an extreme difference in length. Each verb
    // is tried with the long text on either side, so that both growing and shrinking are covered.
    const std::string longer(1000, 'x');
    for (const char* verb : {"Polished", "Edited", "Draft changed"}) {
        add(summary(LLMCleaner::editSummary(longer, "x", verb), "pencil"));
        add(summary(LLMCleaner::editSummary("x", longer, verb), "sparkles"));
    }
    // The draft text holds twelve bracketed names, enough to need two digits if they are counted.
    // It is combined with a changed draft's summary and with a newly written one.
    std::string gaps;
    for (int i = 0; i < 12; ++i)
        gaps += "[name] ";
    add(summary(DraftByVoice::summary(gaps, LLMCleaner::editSummary("x", longer, "Draft changed")), "pencil"));
    add(summary(DraftByVoice::summary(gaps, "Written"), "square.and.pencil"));
    return all;
}

// The texts of a layout, and whether each lies inside the window.
::testing::AssertionResult showsWhole(const Shown& shown)
{
    // The window's size comes from PillPlacement and the contents from PillView, so this checks
    // that the two agree: the room computed for a text must be enough for the text as laid out.
    // Motion is settled, so positions are those at rest and not of a moment in between.
    PillModel model;
    shown.set(model);
    const PillModel::Size size = PillPlacement::pillSize(model);
    const PillLayout layout
        = PillView(model, Icons::builtIn()).layout(QSizeF(size.width, size.height), PillMotion::settled(model));
    std::vector<std::string> texts;
    for (const auto& group : layout.groups) {
        for (const auto& item : group.items) {
            // Gives null for items that aren't text, such as drawn shapes, which are skipped.
            const auto* text = std::get_if<PillLayout::Text>(&item);
            if (!text)
                continue;
            texts.push_back(text->text.toStdString());
            // The text begins at its baseline's x and runs for its width. The hundredth of a point
            // allows for rounding in the sums; anything beyond it counts as leaving the window.
            if (text->baseline.x() < 0 || text->baseline.x() + text->width > size.width + 0.01)
                return ::testing::AssertionFailure()
                    << "\"" << texts.back() << "\" leaves the " << size.width << "-point window";
        }
    }
    // A shortened text stays inside the window and passes the check above, but its string differs
    // from the one expected: "Downloading the English speech …" is not the full notice. A missing,
    // extra or reordered text is caught here too.
    if (texts != shown.texts) {
        auto failure = ::testing::AssertionFailure() << "at " << size.width << " points it shows:";
        for (const std::string& text : texts)
            failure << " \"" << text << "\"";
        return failure;
    }
    // Not each layout has a surface, so it is tested first. The same tolerance applies on the
    // right.
    if (layout.surface && (layout.surface->rect.left() < 0 || layout.surface->rect.right() > size.width + 0.01))
        return ::testing::AssertionFailure() << "the surface leaves the " << size.width << "-point window";
    return ::testing::AssertionSuccess();
}

// The download notice read "Downloading the English speech …" and several failure texts lost
// their end: every text the pill can show fits whole.
TEST(PillTextsTest, EveryTextThePillCanShowFitsWhole)
{
    // Measuring text needs Qt's application object and its fonts, so this comes before any layout.
    test::ensurePillApplication();
    // The loop goes on after a failure, so one run names each text that doesn't fit.
    const std::vector<Shown> all = everyText();
    for (const Shown& shown : all)
        EXPECT_TRUE(showsWhole(shown)) << shown.what;
}

// The places in the source whose text is computed, and which of the texts above stand for it.
// A place not named here fails the test below: add the texts it can give above, then the place.
const std::map<std::pair<std::string, std::string>, std::string>& computedSites()
{
    // The key is the file's path under src and the expression with its spaces folded, and it has
    // to match the scan's result exactly. The value is for the reader: the tests look up keys
    // alone. A site may be a declaration, because the scan recognises a name followed by its
    // bracket and can't tell it from a call.
    static const std::map<std::pair<std::string, std::string>, std::string> sites = {
        {{"app/AppDelegate.cpp", "\"Updated to Tamblor \" + *version"}, "Updated to Tamblor 10.10.10"},
        {{"app/FirstRunOffers.cpp", "text"}, "FirstRunTexts::downloading, downloadFailed; the download lines"},
        {{"app/FirstRunOffers.cpp", "*settings.hotkeyError"}, "Unknown hotkey \"right_optoin\", using right_option"},
        {{"app/FirstRunOffers.cpp", "FirstRunTexts::ready(model)"}, "FirstRunTexts::ready"},
        {{"dictation/DictationController.cpp", "const std::string& text"}, "the declaration of showMessage"},
        {{"dictation/DictationController.cpp", "std::nullopt"}, "clearing the detail"},
        {{"dictation/DictationController.h", "std::optional<std::string> message = std::nullopt"},
            "the declaration of finishJob"},
        {{"dictation/DictationController.h", "const std::string& text"}, "the declaration of showMessage"},
        {{"dictation/DictationControllerRecording.cpp", "*reason"}, "the recorder's errors"},
        {{"dictation/DictationControllerRecording.cpp", "message"}, "the recorder's errors"},
        {{"dictation/DictationJobDelivery.cpp", "message.text"}, "what is assigned to message.text"},
        {{"dictation/DictationJobDelivery.cpp", "insertionFailure"}, "ShortFailure::forInsertion"},
        {{"dictation/DictationJobDelivery.cpp", "base"}, "the cleanup problems, typed as heard"},
        {{"dictation/DictationJobDelivery.cpp", "decision.key + \" held · text copied\""},
            "Right Alt held · text copied"},
        {{"dictation/DictationJobDelivery.cpp", "decision.key + \" held · not sent\""}, "Right Alt held · not sent"},
        {{"dictation/DictationJobDelivery.cpp", "\"Translated into \" + translation->name"}, "OutputLanguage::options"},
        {{"dictation/DictationJobStart.cpp",
             "ShortFailure::forDictation(failure) + std::string(ShortFailure::retryFromMenu)"},
            "the transcription problems"},
        {{"dictation/DictationQueue.cpp", "std::optional<std::string> message"}, "the definition of finishJob"},
        {{"dictation/DictationQueue.cpp", "*message"}, "finishJob's message"},
        {{"dictation/EditJob.cpp", "*notPasted"}, "ShortFailure::forInsertion"},
        {{"dictation/EditJob.cpp", "line"}, "LLMCleaner::editSummary, DraftByVoice::summary"},
        {{"dictation/EditJob.cpp", "text + std::string(ShortFailure::nothingChanged)"}, "edit failures"},
        {{"dictation/EditJob.cpp", "text + std::string(ShortFailure::nothingWritten)"}, "draft failures"},
        {{"dictation/EditJob.cpp", "std::move(detail)"}, "Editing: Polishing"},
        {{"dictation/FixWatch.cpp", "message"}, "Learned “Kubernetes” and “Klaviyo”"},
        {{"dictation/NoteJob.cpp", "ShortFailure::forDictation(failure) + std::string(ShortFailure::retryFromMenu)"},
            "the transcription problems"},
        {{"dictation/NoteJob.cpp", "\"Note not saved · \" + InboxCatch::shortReason(caught.failure)"},
            "the reasons a save of inbox.json gives"},
        {{"dictation/DictationJobDelivery.cpp", "rest"}, "Typed the rest · 1153 characters"},
        {{"dictation/StoreProblems.cpp", "text"}, "SaveFailureNotice::message"},
        {{"pill/PillModel.cpp", "std::optional<std::string> value"}, "the definition of setDetail"},
        {{"pill/PillModel.h", "std::optional<std::string> value"}, "the declaration of setDetail"},
    };
    return sites;
}

// "Keyboard busy · rest copied" and "Waiting for keyboard" were missing above while the list
// claimed to hold every text: each text the source hands the pill must be laid out above.
TEST(PillTextsTest, EveryTextTheSourceHandsThePillIsAmongThem)
{
    // Holds the texts the states claim to show. The layout test above checks those claims, so the
    // two tests have to be kept together.
    std::set<std::string> shown;
    for (const Shown& state : everyText())
        shown.insert(state.texts.begin(), state.texts.end());
    // True when some text contains the part, which is how a literal joined to a value is matched:
    // "Updated to Tamblor " is found in "Updated to Tamblor 10.10.10".
    const auto within = [&shown](const std::string& part) {
        return std::any_of(shown.begin(), shown.end(),
            [&part](const std::string& text) { return text.find(part) != std::string::npos; });
    };
    const auto sites = tamblor::testing::PillTextSources::scan(std::filesystem::path(tamblor::testSourceDir()) / "src");
    // With few or no places found, the loop below would have little to check and could pass
    // without proving anything.
    ASSERT_GT(sites.size(), 50u) << "the scan found too few places: has the source moved?";
    std::set<std::pair<std::string, std::string>> computedSeen;
    for (const auto& site : sites) {
        // A text shown as written must be in the list exactly; a similar or longer one doesn't
        // count.
        for (const std::string& text : site.whole)
            EXPECT_TRUE(shown.contains(text)) << "\"" << text << "\" (" << site.file << ") is not laid out";
        for (const std::string& part : site.parts)
            EXPECT_TRUE(within(part)) << "\"" << part << "\" (" << site.file << ") is in no text laid out";
        // A place made of literals alone is fully covered by the two checks above and needs no
        // entry in the table.
        if (!site.computed)
            continue;
        // Recorded even when the table lacks it, for the comparison in the other direction at the
        // end. Equal expressions in one file fall together into a single entry.
        computedSeen.insert(std::pair{site.file, site.expression});
        EXPECT_TRUE(computedSites().contains(std::pair{site.file, site.expression}))
            << site.file << " hands the pill `" << site.expression << "`: add the texts it can give";
    }
    // The reverse check: an entry whose expression was changed or removed in the source fails
    // here, so the table can't keep outdated lines.
    for (const auto& [where, standsFor] : computedSites())
        EXPECT_TRUE(computedSeen.contains(where)) << where.first << ": `" << where.second << "` is no longer there";
}

// The scan reads what a place hands the pill as a person would.
TEST(PillTextsTest, TheScanReadsLiteralsConditionalsAndComputedTexts)
{
    using tamblor::testing::PillTextSources::read;
    const auto plain = read(R"("No speech heard")");
    EXPECT_EQ(plain.whole, std::vector<std::string>{"No speech heard"});
    EXPECT_FALSE(plain.computed);
    // In a raw string the escape stays as six characters, just as the scan meets it in a source
    // file. The expected text holds the dot itself, so this also covers the decoding. Both
    // branches count as shown whole, and the condition leaves no trace.
    const auto either = read(R"(keep ? "Microphone stopped \u00b7 retry" : "Microphone stopped")");
    EXPECT_EQ(either.whole, (std::vector<std::string>{"Microphone stopped · retry", "Microphone stopped"}));
    EXPECT_FALSE(either.computed);
    // The literal keeps its trailing space, and the variable after the plus sign makes the place
    // computed.
    const auto joined = read(R"("Updated to Tamblor " + *version)");
    EXPECT_TRUE(joined.whole.empty());
    EXPECT_EQ(joined.parts, std::vector<std::string>{"Updated to Tamblor "});
    EXPECT_TRUE(joined.computed);
    // The colons of std:: stand between the question mark and the conditional's own colon and must
    // not be taken for it. The wrapper around "Done" is ignored, while the named constant marks
    // the place as computed.
    const auto scoped = read("isPolish ? std::string(ShortFailure::nothingChanged) : QStringLiteral(\"Done\")");
    EXPECT_EQ(scoped.whole, std::vector<std::string>{"Done"});
    EXPECT_TRUE(scoped.computed) << "a constant named elsewhere";
    // The // inside the string stays, the line comment goes but its line break remains, and the
    // block comment leaves the spaces on both sides, hence two after b. The mark in 1'000 must not
    // open a literal.
    EXPECT_EQ(tamblor::testing::PillTextSources::withoutComments("a(\"x // y\"); // \"z\"\nb /* \"w\" */ 1'000"),
        "a(\"x // y\"); \nb  1'000");
}

} // namespace
