#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Turns the readings of successive quick passes over a growing recording into live words: the
// settled text, which only ever grows, and the guess, the rest of the latest reading.
//
// Every word of a reading comes with its place on the recording's clock (whisper's word times),
// and the readings are aligned by it: a later pass may cut the same speech into other words
// ("some one", "someone"), write it otherwise ("I'm", "I am"; "twenty twenty-five", "2025"),
// leave out an opening filler or read a word the audio cut off, but it reads it at the same time.
// - The words of a reading that lie within the span already settled are the settled words read
//   again, in order, however they are cut or spelled (by their letters, or by their time where
//   the letters differ), and are skipped. A word that begins there and reaches past it with the
//   settled letters first ("someone" after a settled "some") brings only its new part; one
//   written otherwise ("2025" after a settled "twenty") brings the words the reading before read
//   past the span, until two readings agree on them.
// - The words after that span settle when the pass before read them at the same place in time
//   too, each with every word before it: by their letters and digits, case and punctuation
//   aside, a word or a contraction a letter apart ("I'm", "I am") where the words after it agree.
// - The last word of a pass that ends at the edge of the audio heard so far may be cut off ("go"
//   of "going"): it never settles from that pass alone.
// So no stretch of the speech settles twice, and every word of the latest reading is in the
// settled text or in the guess. Word times may wander by a tenth of a second or so from pass to
// pass. The work per pass is bounded by the words of that pass: only the last seconds of settled
// words are kept. Used by one thread at a time.
class LiveTextTracker final {
public:
    // A word of a reading and where it lies on the recording's clock, in seconds.
    struct Word {
        std::string text;
        double start = 0;
        double end = 0;
    };
    struct Update {
        std::string settled; // the words that settled with this reading (to add to the settled text)
        std::string guess; // the latest reading after every settled word
    };

    // The next pass's reading: its words in order and where the audio it heard ends.
    Update next(const std::vector<Word>& reading, double heardTo);
    // Settles every word of the latest guess (at the end of the input, or before the passes move
    // on to later audio), and returns them. Then starts afresh.
    std::string settleAll();

    // A word's letters and digits, case-folded: what two readings of it are compared by.
    static std::u32string letters(std::string_view word);

private:
    struct Heard {
        Word word;
        std::u32string letters;
        // Shown for a word of another reading that reached past the settled span ("2025" for the
        // "twenty five" after a settled "twenty"): that word's letters. Empty for its own words.
        std::u32string readAs;
    };

    // The reading's words after the settled span. `cutOff` becomes how many of them the last word
    // brought when it ends at the edge of the audio heard, and may have been cut off there.
    std::vector<Heard> afterSettled(const std::vector<Word>& reading, double heardTo, std::size_t& cutOff) const;
    // The settled words kept, as a reading reads them again in order: their letters, where each
    // word's begin, and how many of them the reading's words so far have read.
    struct ReadAgain {
        std::u32string letters;
        std::vector<std::size_t> starts;
        std::size_t read = 0;
        // The end of the settled words the reading read otherwise, by their time alone.
        double readOtherwiseTo = -std::numeric_limits<double>::infinity();

        // The settled word the reading has read a part of; none between words.
        std::optional<std::size_t> partlyRead() const
        {
            for (std::size_t i = 0; i < starts.size(); ++i) {
                const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : letters.size();
                if (starts[i] < read && read < end)
                    return i;
            }
            return std::nullopt;
        }
    };
    // What a word brings after the settled span: nothing when it is settled words read again,
    // itself, its new part, or the words the reading before read where it reaches past the span.
    std::vector<Heard> bringsAfterSpan(const Heard& word, ReadAgain& settled) const;
    // The same for a word that begins within the span and continues no settled word read in part.
    std::vector<Heard> bringsFromWithinSpan(const Heard& word, ReadAgain& settled) const;
    bool reachesPast(const Heard& word, std::size_t settledLetters) const;
    Heard newPart(const Heard& word, const std::u32string& settledLetters) const;
    enum class Agreement { none, alike, same };
    // How many of `fresh` (at most `settleable`) the previous reading agrees with, from the first.
    std::size_t agreed(const std::vector<Heard>& fresh, std::size_t settleable) const;
    void keepSettled(const std::vector<Heard>& words);

    static std::string joined(const std::vector<Heard>& words, std::size_t from, std::size_t to);

    std::vector<Heard> m_settled; // the last seconds of settled words
    double m_settledEnd = -std::numeric_limits<double>::infinity(); // where the settled span ends
    std::vector<Heard> m_guess; // the latest reading's words after the settled ones
};

} // namespace tamblor
