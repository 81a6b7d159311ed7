#pragma once

#include "settings/Config.h"
#include "text/PersonalDictionary.h"

#include <string>
#include <string_view>

namespace tamblor {

class SpellChecker;

// What a dictation's or a note's cleaned text goes through before it is written: the personal
// dictionary's replacement rules, sound-alike fixes towards the dictionary's words (when
// cleanup.fixSoundAlikes is on) and British spelling (when cleanup.spelling is "british", for
// English text outside the code style), which leaves the dictionary's words alone.
namespace DictationShaping {

std::string shape(std::string_view text,
    const PersonalDictionary& dictionary,
    const Config::Cleanup& cleanup,
    std::string_view language,
    const SpellChecker& spellChecker);

} // namespace DictationShaping
} // namespace tamblor
