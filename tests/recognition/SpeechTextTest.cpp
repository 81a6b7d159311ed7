#include "recognition/LanguageMode.h"
#include "recognition/SpeechText.h"
#include "recognition/TranscriptionError.h"

#include <gtest/gtest.h>

using namespace tamblor;

TEST(SpeechText, ASettledPieceFollowsWithOneSpaceAndTheEndOfAContractionJoinsItsWord)
{
    const struct {
        const char* settled;
        const char* next;
        const char* joined;
    } cases[] = {
        {"all right", "she", "all right she"},
        {"all right she", "'ll start", "all right she'll start"},
        {"I", "\u2019m sure", "I\u2019m sure"},
        {"he said", "'hello'", "he said 'hello'"},
        {"the end.", "'twas", "the end. 'twas"},
        {"hello ", "world", "hello world"},
        {"", "'ll", "'ll"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeechText::joined(c.settled, c.next), c.joined) << c.settled << " + " << c.next;
}

TEST(SpeechText, StripNoiseCleansTranscripts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[00:00:00.000 --> 00:00:02.000]   Hello (music playing) world", "Hello world"},
        {"(Laughs) fine", "fine"},
        {"(see above)", "(see above)"},
        {"[BLANK_AUDIO]", ""},
        {"  two\n\nlines\t here ", "two lines here"},
        {"(COUGHS) a (soft background hum) b (sighing)", "a b (sighing)"},
        {"(coughing)", "(coughing)"}, // only whole words count
        {"Grüße (Applaus) [x] ok", "Grüße (Applaus) ok"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(SpeechText::stripNoise(input), expected) << input;
}

TEST(SpeechText, IsoCodeAndWordCount)
{
    EXPECT_EQ(SpeechText::isoCode("German"), "de");
    EXPECT_EQ(SpeechText::isoCode("DEUTSCH"), "de");
    EXPECT_EQ(SpeechText::isoCode("english"), "en");
    EXPECT_EQ(SpeechText::isoCode("French"), "french");
    EXPECT_EQ(SpeechText::wordCount("Thank you."), 2);
    EXPECT_EQ(SpeechText::wordCount("  one\ttwo\nthree  "), 3);
    EXPECT_EQ(SpeechText::wordCount(""), 0);
}

TEST(LanguageMode, ParsesTheSetting)
{
    const std::pair<const char*, LanguageMode> cases[] = {
        {"Deutsch", LanguageMode::german},
        {"de", LanguageMode::german},
        {"AUTO", LanguageMode::automatic},
        {"Automatisch", LanguageMode::automatic},
        {"", LanguageMode::english},
        {" german", LanguageMode::english},
        {"english", LanguageMode::english},
        {"französisch", LanguageMode::english},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(languageModeFrom(text), mode) << text;
}

TEST(TranscriptionError, Texts)
{
    EXPECT_EQ(TranscriptionError::timedOut().description(), "Transcription timed out");
    EXPECT_EQ(TranscriptionError::noAPIKey("GROQ_API_KEY").description(), "No GROQ_API_KEY saved");
    EXPECT_EQ(TranscriptionError::modelNotFound("/m/x.bin").description(), "Model not found: /m/x.bin");
    EXPECT_EQ(TranscriptionError::whisperFailed("exit 3: ").description(), "whisper.cpp failed: exit 3: ");
    EXPECT_EQ(TranscriptionError::api("groq HTTP 500: x").description(), "groq HTTP 500: x");
    EXPECT_EQ(TranscriptionError::whisperNotFound().description(),
        "whisper-cli not found (run scripts/setup or set transcription.whisperBinary)");
}
