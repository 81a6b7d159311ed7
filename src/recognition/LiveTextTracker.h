#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Turns the readings of successive quick passes over a growing recording into live words: the
// settled text, which only ever grows, and the guess, the latest reading after the settled words.
//
// A later pass may read the same speech differently: two words joined into one ("some one",
// "someone"), one split in two, a contraction written out ("I'm", "I am"), another case or other
// punctuation, a word left out and back in the pass after. So each reading is matched with what
// has settled by its letters, not by word positions: the settled words are found at the start of
// the reading, however it cuts them into words, and the guess is what follows them. A word there
// settles once two readings in a row agree on it (by its letters and digits, so "test" and "Test."
// agree). A word never settles twice, and no word of the latest reading after the settled ones is
// left out of the guess. Used by one thread at a time.
class LiveTextTracker final {
public:
    struct Update {
        std::string settled; // the words that settled with this reading (to add to the settled text)
        std::string guess; // the latest reading after every settled word
    };

    // The next pass's reading.
    Update next(std::string_view reading);
    // Settles every word of the latest guess (at the end of the input, or before the passes move
    // on to later audio), and returns them. Then starts afresh.
    std::string settleAll();

    static std::vector<std::string> words(std::string_view text);
    // How many words at the start of `reading` say what the letters `settled` say: the end of the
    // word where the reading's letters come closest to them. None when the reading is too unlike
    // them to be the same speech (further from them than half of their letters left out).
    static std::size_t wordsCovering(const std::u32string& settled, const std::vector<std::u32string>& reading);
    // A word's letters and digits, case-folded: what two readings of it are compared by.
    static std::u32string letters(std::string_view word);

private:
    static std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to);

    std::u32string m_settled; // the letters of every word settled since the start
    std::vector<std::string> m_guess; // the latest reading's words after the settled ones
};

} // namespace tamblor
