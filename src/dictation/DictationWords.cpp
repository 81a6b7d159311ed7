// Word tests the jobs share: the real-word test of sound-alike fixing and fix learning, and the
// style word that may open a spoken note.
#include "dictation/DictationController.h"

#include "notes/NoteAction.h"
#include "platform/SpellChecker.h"
#include "support/Text.h"
#include "text/PersonalDictionary.h"
#include "text/ScratchCommand.h"

namespace tamblor {
namespace {

// The checker's language for a code: the first available one that begins with it, so the
// preferred variant wins ("en" → "en_US"); the checker's default when none does.
std::string checkerLanguage(const SpellChecker& checker, std::string_view code)
{
    if (code.empty()) {
        return {};
    }
    for (const std::string& language : checker.availableLanguages()) {
        if (language.starts_with(code)) {
            return language;
        }
    }
    return {};
}

std::string capitalisedFirst(std::string_view text)
{
    const std::u32string points = Text::toCodePoints(text);
    if (points.empty()) {
        return std::string(text);
    }
    std::string out = Text::uppercased(Text::toUtf8(points.substr(0, 1)));
    out += Text::toUtf8(std::u32string_view(points).substr(1));
    return out;
}

bool isAllCapitals(std::string_view word)
{
    return Text::uppercased(word) == word && Text::lowercased(word) != word;
}

} // namespace

bool DictationController::isRealWord(const SpellChecker& checker,
    std::string_view word,
    std::string_view language,
    bool strictAbbreviations)
{
    const std::string checkedIn = checkerLanguage(checker, language);
    const std::string trimmed = PersonalDictionary::trimmedPhrase(word);
    const std::string lower = Text::lowercased(trimmed);
    if (strictAbbreviations && Text::codePointCount(trimmed) > 1 && isAllCapitals(trimmed)) {
        return checker.isSpelledCorrectly(lower, checkedIn);
    }
    return checker.isSpelledCorrectly(lower, checkedIn)
        || checker.isSpelledCorrectly(capitalisedFirst(lower), checkedIn);
}

DictationController::NoteStyle DictationController::spokenNoteStyle(std::string_view text)
{
    for (const NoteAction::SpokenPrefix& prefix : NoteAction::spokenPrefixes()) {
        const ScratchCommand::Detection found = ScratchCommand::detectAtStart(text, {std::string(prefix.phrase)}, true);
        if (found.scratch && !found.text.empty()) {
            return {capitalisedFirst(found.text), std::string(prefix.key)};
        }
    }
    return {std::string(text), std::nullopt};
}

} // namespace tamblor
