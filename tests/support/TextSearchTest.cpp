// The one search rule of the history, the notes and the model picker.
#include "support/TextSearch.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamblor;

namespace {

TEST(TextSearch, EveryWordSomewhereInTheTextWhateverItsCaseOrAccents)
{
    // Kept as a string of its own because a hex escape takes every hex digit after it: a letter e
    // written right behind \x81 would become part of the escape.
    const std::string decomposedE = "e\xcc\x81";
    // The text in why also carries data: an ending of ": everything" marks the queries without
    // words, and the loop relies on it.
    struct Case {
        const char* why;
        std::string query;
        std::string text;
        bool matches;
    };
    // A text matches when each query word occurs somewhere in it, in any order. "team budget"
    // fails on "Notes for the Team" because only team is found, and "ab" fails on "a b" because
    // the space is not dropped.
    const Case cases[] = {
        {"no words: everything", "", "anything", true},
        {"white space only: everything", " \t\n\xe3\x80\x80", "anything", true},
        {"both words, any order, other fields", "  team   note ", "Notes for the Team", true},
        {"one word missing", "team budget", "Notes for the Team", false},
        {"inside a longer word", "note", "notebook", true},
        {"a word never spans a space", "ab", "a b", false},
        {"upper case finds lower case", "CAFE", "the cafe", true},
        {"lower case finds upper case", "gpt", "OpenAI: GPT-4o", true},
        {"accents ignored in the text", "cafe", "Caf\xc3\xa9 au lait", true},
        {"accents ignored in the query", "CAF\xc3\x89", "cafe", true},
        {"a decomposed accent too", "brulee", "Cr\xc3\xa8me Br\xc3\xbbl" + decomposedE + "e", true},
        {"the German sharp s folds", "strasse",
            "Stra\xc3\x9f"
            "e",
            true},
        {"tab and line break split", "team\tnote\nbudget", "budget note team", true},
        {"a hyphen is no space", "gpt-4o", "GPT 4o", false},
        {"a longer word isn't inside a shorter one", "cafes", "cafe", false},
        {"the same word twice counts once", "team team", "a team", true},
    };
    for (const Case& c : cases) {
        const TextSearch search(c.query);
        EXPECT_EQ(search.matches(c.text), c.matches) << c.why;
        // A caller that folds a text beforehand must get the same answer as one that passes it as
        // it stands.
        EXPECT_EQ(search.matchesFolded(TextSearch::folded(c.text)), c.matches) << c.why;
        EXPECT_EQ(search.hasWords(), !std::string(c.why).ends_with(": everything")) << c.why;
    }
}

} // namespace
