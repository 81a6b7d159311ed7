/*
 * Shapes cleaned text in up to three passes, each working on the result of the one before:
 * dictionary rules, sound-alikes, then British spelling.
 */
#include "dictation/DictationShaping.h"

#include "dictation/DictationController.h"
#include "support/Text.h"
#include "text/SoundAlike.h"
#include "text/Spelling.h"

#include <sstream>
#include <unordered_set>

namespace tamblor::DictationShaping {
namespace {

// The dictionary's words, lower-cased, one by one.
std::unordered_set<std::string> protectedWords(const PersonalDictionary& dictionary)
{
    std::unordered_set<std::string> words;
    for (const std::string& entry : dictionary.words) {
        std::istringstream pieces(Text::lowercased(entry));
        std::string piece;
        // Splits at whitespace, so an entry "New York" protects "new" and "york" separately;
        // duplicates collapse in the set.
        while (pieces >> piece) {
            words.insert(piece);
        }
    }
    return words;
}

} // namespace

std::string shape(std::string_view text,
    const PersonalDictionary& dictionary,
    const Config::Cleanup& cleanup,
    std::string_view language,
    const SpellChecker& spellChecker)
{
    std::string shaped = dictionary.apply(text);
    if (cleanup.fixSoundAlikes) {
        const SpellChecker* checker = &spellChecker;
        shaped = SoundAlike::fix(shaped, dictionary.words, [checker, language](std::string_view word) {
            return DictationController::isRealWord(*checker, word, language, false);
        });
    }
    // Spelling and style are compared without regard to case, but the language must be exactly
    // "en": "en-GB" would skip this pass.
    if (Text::lowercased(cleanup.spelling) == "british" && Text::lowercased(cleanup.style) != "code"
        && language == "en") {
        // Without the protected words, this pass could respell a name the dictionary had just put
        // in.
        shaped = Spelling::british(shaped, protectedWords(dictionary));
    }
    return shaped;
}

} // namespace tamblor::DictationShaping
