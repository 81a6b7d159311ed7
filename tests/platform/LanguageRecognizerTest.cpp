/*
 * Checks that the recognizer gives the language code of the dominant language in a text, and no
 * value for empty or malformed input.
 */
#include "platform/linux/Cld2LanguageRecognizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tamblor;

namespace {

struct RecognitionCase {
    const char* text;
    std::optional<std::string> language;
};

TEST(Cld2LanguageRecognizer, NamesTheDominantLanguageOfRealText)
{
    const Cld2LanguageRecognizer recognizer;
    // In the malformed text, the space after the second escape matters: a hex digit directly
    // behind it would be read as part of the escape.
    const RecognitionCase cases[] = {
        {"Ich habe heute Morgen mit dem Team über die neuen Pläne gesprochen und wir treffen uns am Freitag wieder.",
            "de"},
        {"I talked to the team this morning about the new plans, and we are meeting again on Friday afternoon.", "en"},
        // Mostly German with an English brand name in it.
        {"Bitte schick mir die Zusammenfassung vom Meeting bis morgen früh, dann kann ich sie noch lesen.", "de"},
        {"", std::nullopt},
        // Not valid UTF-8: nothing is claimed.
        {"Hallo \xff\xfe Welt und noch ein paar deutsche Wörter dazu", std::nullopt},
    };
    // Comparing optionals also fails when a language is named where none is expected.
    for (const RecognitionCase& item : cases)
        EXPECT_EQ(recognizer.dominantLanguage(item.text), item.language) << item.text;
}

} // namespace
