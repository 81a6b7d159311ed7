#pragma once

#include "recognition/LiveTextTracker.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tamblor {

// Lines up a pass's reading with the reading before it, word by word, at the least cost: a word
// of one that the other lacks costs more than a word read otherwise, so a reading is read as the
// one before with a few words cut, spelled or written otherwise ("some one" and "someone", "I'm"
// and "I am", "2025" and "twenty twenty five"), and as little as possible as words added or left
// out. Up to three words of one reading go with one of the other.
// Times only keep apart what lies far apart and decide between alignments that are otherwise
// alike; words without times are placed by their text alone. The words of the reading after the
// last of the reading before are new and cost nothing. Work: at most the product of the two
// lengths, and about the shorter one times the few alignments near the cheapest.
class ReadingAlignment final {
public:
    using Heard = LiveTextTracker::Heard;

    // How two stretches of words read the same speech, from the likeliest.
    enum class Relation {
        same, // the same letters, however cut ("some one", "someone")
        contraction, // one word for several, shortened or run together ("let's", "let us"; "gonna",
                     // "going to"), or a word abbreviated ("Mr.", "mister")
        oneLetter, // a letter added, dropped or changed ("now", "new"; "Im", "I am")
        soundsAlike, // said alike ("here", "hear"; "wait", "weight")
        prefix, // one begins with the other ("OK", "okay"; a word cut off, "go" of "going")
        twoLetters, // two letters apart, in longer words
        otherwise, // written otherwise ("2025", "twenty twenty five"), or misheard
        none, // not two stretches: a word left out or added
    };
    struct Step {
        std::size_t before = 0; // first word of the reading before
        std::size_t beforeCount = 0; // 0: a word this reading added
        std::size_t reading = 0; // first word of this reading
        std::size_t readingCount = 0; // 0: a word this reading left out
        Relation relation = Relation::none;
        bool opening = false; // the words read before the first of the reading before
        // The last settled words read as the beginning of this reading's word, before its
        // apostrophe ("I" of "I'm"): the rest of it is new.
        bool split = false;
        // Three words of the reading before read as one without the middle one, a guessed word
        // kept unshown ("going" "thing" "to" as "gonna").
        bool aroundKept = false;
    };

    // The first `settled` words of `before` are settled. `dropped`: how long the settled words
    // before the first of `before` (no longer kept) take to say (spokenLength), which the
    // reading reads first: any of its first words may be those, about as long to say.
    ReadingAlignment(const std::vector<const Heard*>& before,
        std::size_t settled,
        const std::vector<Heard>& reading,
        double dropped);

    // The cheapest alignment, in order, from the start of both readings (or from the `opening`
    // step, the words read before the first of `before`) to both readings' last words.
    std::vector<Step> path() const;

    // How two stretches of words read the same speech, where they do as a whole ("wanna", "want"
    // "to"); Relation::none otherwise.
    static Relation between(const std::vector<const Heard*>& words, const std::vector<Heard>& others);

    // About how many letters it takes to say: a digit takes about four ("2025", "twenty twenty
    // five").
    static double spokenLength(const std::u32string& letters);

private:
    struct Span {
        double start = 0;
        double end = 0;
        bool timed = false;
    };
    // Up to three words of a reading taken together; its letters and digits lie in the reading's
    // own (Side).
    struct Group {
        std::u32string_view letters;
        std::size_t words = 0;
        std::array<std::size_t, 3> ends{}; // where each word's letters end
        Span span;
        double spoken = 0; // spokenLength of its letters
        std::u32string_view number; // the digits its words say, where every one is a number
        bool contracted = false; // a single word with an apostrophe
        std::size_t head = 0; // then its letters before the apostrophe
        bool contractedAfter = false; // a word after the first with an apostrophe
        bool cut = false; // a single word that may have been cut off
        bool cutWithin = false; // several words, the last of them perhaps cut off
        std::u32string_view sound; // of its first word, as WordForms::sound has it
        // What the group's words stand for, where they stand for another reading's word (the
        // last settled and the guessed words "twenty" "twenty-five" for "2025").
        std::u32string_view readAs;
    };
    // A reading's letters, digits and sounds word by word, end to end.
    struct Side {
        std::u32string letters;
        std::vector<std::size_t> letterStarts;
        std::u32string numbers;
        std::vector<std::size_t> numberStarts;
        std::vector<std::u32string> sounds;
    };
    // `apart` becomes how many letters apart they are, up to 3 (4: more).
    static Relation relation(const Group& a, const Group& b, int& apart);

    // The cost of reading group `a` of the reading before as group `b` of this one; negative when
    // they lie too far apart to be the same speech.
    static double cost(const Group& a, const Group& b, Relation& relation);
    std::size_t at(std::size_t before, std::size_t reading) const { return before * (m_readingCount + 1) + reading; }

    std::size_t m_beforeCount;
    std::size_t m_readingCount;
    std::vector<double> m_costs; // the cheapest alignment of the first words of each, by at()
    std::vector<Step> m_steps; // the last step of it
};

} // namespace tamblor
