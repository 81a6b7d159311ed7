#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Turns the readings of successive quick passes over a growing recording into live words: the
// settled text, which only ever grows, and the guess, the latest reading after it.
//
// - A word settles only when the reading before read the same words right after the settled
//   ones too (LocalAgreement of two passes): the same letters and digits, case and punctuation
//   aside, however the two cut them ("some one", "someone"), or the same number however written
//   ("twenty five", "25"; "twenty twenty five", "2025"; SpokenNumbers). Words the two write
//   otherwise ("let's" and "let us", "gonna" and "going to"), a word one reading alone read, left
//   out or misheard, a word joined to the settled ones across the border ("I'm" over a settled
//   "I"), the last word of a pass that may be cut off at the edge of its audio ("go" of "going")
//   and a number the next word may still go on ("fifteen" before a cut-off "fo") wait for the
//   next pass, and so does the last agreeing word where the reading adds a word right after it
//   amid what both read (or where the reading before read on with words this one reads later), or
//   one that reads with it as another ("its is"). A settled word read going on as another
//   ("gotta" over "got", "doesn't" over "does") or as a longer word ("wanna" over "want") holds
//   the words after it until the next reading reads it so too; a number read on over its settled
//   first words brings the rest ("five" of "55" over "fifty"), and guessed words stand for a
//   word's new part only where two readings read them alike ("you woll" is no "you'll": where
//   two readings read "she'll" over a settled "she", a guessed word one reading read gives way
//   to the end of "she'll" as read, "'ll"); where one reading misheard the guessed word after
//   the settled one ("want bright" after "want to"), the word the reading before read stands for
//   the new part of "wanna" read over "want".
//   Before anything settled, or where the window's first words settled and a reading reads none
//   of them, words a reading reads before all the reading before read (not lined up with a word
//   one pass misheard), which heard that audio too, wait for four readings in a row: a phrase
//   read into silence ("Thank you for watching.") by a pass or three never settles. settleAll()
//   settles the latest reading's words after the settled ones as they stand (a window closing,
//   the recording ending).
// - Where the settled words end in a new reading is found by lining it up word by word with the
//   reading before (ReadingAlignment: the last settled words kept, then the guess), however cut,
//   spelled, written, said or placed otherwise, with words left out or added (a phrase read
//   before the settled words is none of them). Word times only keep apart what lies far apart
//   and decide between readings that are otherwise alike ("no no"): they may wander by tenths of
//   a second, a whole pass may come early or late, and words without times or of no length are
//   placed by their text alone.
// - The guess is the latest reading's words after the settled ones. Guessed words that a reading
//   leaves out before all it reads (its opening left out) are kept out of sight for two readings
//   more, and words after them don't settle: an opening left out by two passes in a row is not
//   lost (of a word said twice there, "the the", read once, the first is taken as left out).
//   Where the reading reads the settled words before them, only those two readings read are kept
//   so (a pass reading them run together with the last settled word next, "wanna" over "want"),
//   and a word readings in a row read that the reading settling the words before it leaves out;
//   others were a slip and are gone.
// So a stretch of speech settles twice or is lost only where the alignment misplaces the border
// in two readings in a row alike, or in the reading that settles all; the property test and the
// live-words benchmark measure how rarely over simulated dictations. The work per pass is bounded
// by the words of that pass: only the last few settled words are kept. Used by one thread at a
// time.
class LiveTextTracker final {
public:
    // A word of a reading and where it lies on the recording's clock, in seconds; a word the
    // recogniser gave no time (`timed` false) is placed by its text alone.
    struct Word {
        std::string text;
        double start = 0;
        double end = 0;
        bool timed = true;
    };
    struct Update {
        std::string settled; // the words that settled with this reading (to add to the settled text)
        std::string guess; // the latest reading after every settled word
    };

    // The next pass's reading: its words in order and where the audio it heard ends.
    Update next(const std::vector<Word>& reading, double heardTo);
    // Settles the words of the latest guess that the latest reading read (at the end of the input,
    // or before the passes move on to later audio), and returns them. Then starts afresh.
    std::string settleAll();

    // A word's letters and digits, case-folded: what two readings of it are compared by.
    static std::u32string letters(std::string_view word);

    // A word as the tracker compares it.
    struct Heard {
        Word word;
        std::u32string letters = {};
        bool contracted = false; // written with an apostrophe ("I'm", "gibt's")
        std::u32string head = {}; // then the letters before it ("i" of "I'm")
        // Guessed words that stand for a reading's word written over the settled border ("gonna"
        // over a settled "going" and a guessed "to", "I'm" over a settled "I" and a guessed "am"):
        // that word's letters. Empty otherwise.
        std::u32string readAs = {};
        bool cut = false; // the last word of a reading that may have been cut off ("go" of "going")
        // A single letter at the edge, or a piece cut at its apostrophe or hyphen: which word it
        // begins can't be told ("a" of "at", "that'" of "that's").
        bool shortPiece = false;
        int missed = 0; // guessed words: how many readings in a row left it out
        int reads = 1; // how many readings in a row read it, however written or cut
        bool newest = false; // read after all the reading before read
        bool unheard = false; // first read before all a reading before read, nothing settled
        bool readOtherwise = false; // guessed words: the reading before read it otherwise, whole
        bool readAlike = false; // guessed words: the reading before read it with the same letters
        // And more of it than a single letter cut off at the edge of its audio ("t" of "tu").
        bool readWhole = false;
        int stoodFor = 0; // guessed words: how many readings in a row read them as one word (readAs)
        // Guessed words a reading added next to a word the reading before read that it left out,
        // misheard ("bright" for "to"): that word. No text otherwise.
        Word was = {};
        // A number's words or digits taken as one ("twenty five", "7:30"): the digits they say
        // (SpokenNumbers); empty for other words.
        std::u32string number = {};
    };

private:
    std::vector<Heard> m_settled; // the last few settled words
    double m_dropped = 0; // how long the settled words no longer kept take to say
    std::vector<Heard> m_guess; // the previous reading's words after the settled ones
    std::vector<Heard> m_leftAfter; // guessed words it left out right after the words it settled
    std::u32string m_goesOn; // the previous reading's word over the last settled word, going on from it
    double m_heardTo = 0; // where the audio the previous reading heard ends
};

} // namespace tamblor
