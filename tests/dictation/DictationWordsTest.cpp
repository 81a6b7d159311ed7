#include "dictation/DictationController.h"
#include "dictation/ShortFailure.h"

#include "platform/linux/HunspellSpellChecker.h"
#include "recognition/TranscriptionError.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// Debian's hunspell dictionaries, English by default.
const SpellChecker& hunspell()
{
    static const HunspellSpellChecker checker("/usr/share/hunspell", "en_US");
    return checker;
}

TEST(DictationWords, RealWordsByLanguageCaseAndAbbreviation)
{
    struct Case {
        std::string word;
        std::string language;
        bool strict;
        bool real;
    };
    const Case cases[] = {
        {"house", "en", false, true}, {"House", "en", false, true}, {"houze", "en", false, false},
        {"\"house,\"", "en", false, true}, // quotes and punctuation around it are trimmed
        {"london", "en", false, true}, // only its capitalised form is in the dictionary
        {"Haus", "en", false, false}, {"Haus", "de", false, true}, // the German dictionary for "de"
        {"haus", "de", false, true}, // capitalised, a German noun
        {"house", "fr", false, true}, // no French dictionary: the default one
        {"THE", "en", true, true}, // an abbreviation counts only as the word it spells
        {"LONDON", "en", true, false}, {"LONDON", "en", false, true}, // not strict: its capitalised form is known
        {"I", "en", true, true}, // one letter is no abbreviation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictationController::isRealWord(hunspell(), c.word, c.language, c.strict), c.real)
            << c.word << " in " << c.language << (c.strict ? " (strict)" : "");
    }
}

TEST(DictationWords, SpokenNoteStyleTakesALeadingStyleWord)
{
    using Style = DictationController::NoteStyle;
    struct Case {
        std::string text;
        Style expected;
    };
    const Case cases[] = {
        {"To do, buy milk and eggs.", {"Buy milk and eggs.", "todo"}},
        {"todo: call the bank", {"Call the bank", "todo"}},
        {"to do list - pack the tent", {"Pack the tent", "todo"}}, // "to do" alone needs a break after it
        {"Bullet points. Red, green, blue", {"Red, green, blue", "bullets"}},
        {"Um, brainstorm: names for the café", {"Names for the café", "brainstorm"}},
        {"journal. über den Tag", {"Über den Tag", "journal"}},
        {"Business plan for next year", {"Business plan for next year", std::nullopt}}, // no break
        {"Todo.", {"Todo.", std::nullopt}}, // nothing after the style word
        {"Remember the milk", {"Remember the milk", std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictationController::spokenNoteStyle(c.text), c.expected) << c.text;
    }
}

TEST(DictationWords, ShortFailureTexts)
{
    struct Case {
        std::exception_ptr error;
        std::optional<std::string> transcription;
        std::string dictation;
    };
    const Case cases[] = {
        {std::make_exception_ptr(TranscriptionError::modelNotFound("/m.bin")), "Speech model not downloaded",
            "Speech model not downloaded"},
        {std::make_exception_ptr(TranscriptionError::whisperFailed("exit 1")), "Transcription failed",
            "Transcription failed"},
        {std::make_exception_ptr(TranscriptionError::noAPIKey("GROQ_API_KEY")), "API key missing", "API key missing"},
        {std::make_exception_ptr(TranscriptionError::api("HTTP 500")), "API error", "API error"},
        {std::make_exception_ptr(TranscriptionError::whisperNotFound()), "whisper-cli missing", "whisper-cli missing"},
        {std::make_exception_ptr(TranscriptionError::timedOut()), "Timed out", "Timed out"},
        {std::make_exception_ptr(std::runtime_error("disk full")), std::nullopt, "Transcription failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortFailure::forTranscription(c.error), c.transcription) << c.dictation;
        EXPECT_EQ(ShortFailure::forDictation(c.error), c.dictation);
    }
}

} // namespace
} // namespace tamblor
