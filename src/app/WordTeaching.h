#pragma once

#include "text/FixLearner.h"
#include "text/PersonalDictionary.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class SpellChecker;

// One correction the user made to a dictation, learned into the personal dictionary.
struct LearnedFix {
    FixLearner::Fix fix;
    std::optional<PersonalDictionary::Replacement> replaced; // the rule it superseded
    bool addedWord = false; // the corrected text joined the word list

    bool operator==(const LearnedFix&) const = default;
};

// The decisions behind teaching a word and undoing what the latest fixes taught; the application
// object saves and applies their results.
namespace WordTeaching {

// True when any word of the list equals the value ignoring letter case.
bool has(const std::vector<std::string>& words, const std::string& value);

// Whether a corrected text joins the word list: the first of its words that is a name in mixed
// case (a capital after its first letter) or a word the spell checker doesn't know decides yes.
bool joinsWordList(const std::string& correct, const SpellChecker& spellChecker);

// The dictionary without what the learned fixes taught, newest first: each fix's rule goes, the
// rule it superseded comes back at the end of the list, and a word it added leaves the word list.
// Snippets stay as they are.
PersonalDictionary undoing(const PersonalDictionary& dictionary, const std::vector<LearnedFix>& learned);

// "Learn from fixes: 1 learned word was undone", "… 2 learned words were undone".
std::string undoneLogLine(std::size_t count);

} // namespace WordTeaching

} // namespace tamblor
