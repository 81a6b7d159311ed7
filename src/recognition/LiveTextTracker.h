#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Turns the readings of successive quick passes over a growing recording into live words: a
// word settles once two passes in a row read the same words up to and including it, and it
// stays settled whatever later passes read; the rest of the latest reading is the guess.
// Words compare without case and without the punctuation around them, so "test" and "test."
// agree. Used by one thread at a time.
class LiveTextTracker final {
public:
    struct Update {
        std::string settled; // the words that settled with this reading (to add to the settled text)
        std::string guess; // the latest reading after every settled word
    };

    // The next pass's reading.
    Update next(std::string_view reading);
    // Settles every word of the latest reading (at the end of the input, or before the passes
    // move on to later audio): the words not settled yet. Then starts afresh.
    std::string settleAll();

    static std::vector<std::string> words(std::string_view text);

private:
    static std::string key(const std::string& word);
    static std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to);

    std::vector<std::string> m_previous; // the latest reading
    std::size_t m_settled = 0; // words of the readings that have settled
};

} // namespace tamblor
