#include "recognition/LiveTextTracker.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor {

LiveTextTracker::Update LiveTextTracker::next(std::string_view reading)
{
    const std::vector<std::string> current = words(reading);
    std::vector<std::u32string> keys;
    keys.reserve(current.size());
    for (const std::string& word : current)
        keys.push_back(letters(word));
    const std::size_t from = wordsCovering(m_settled, keys);

    // The words after the settled ones that this reading and the one before agree on settle.
    std::size_t agreed = 0;
    while (from + agreed < current.size() && agreed < m_guess.size() && keys[from + agreed] == letters(m_guess[agreed]))
        ++agreed;
    Update update;
    update.settled = joined(current, from, from + agreed);
    for (std::size_t i = from; i < from + agreed; ++i)
        m_settled += keys[i];
    update.guess = joined(current, from + agreed, current.size());
    m_guess.assign(current.begin() + static_cast<std::ptrdiff_t>(from + agreed), current.end());
    return update;
}

std::string LiveTextTracker::settleAll()
{
    std::string rest = joined(m_guess, 0, m_guess.size());
    m_guess.clear();
    m_settled.clear();
    return rest;
}

std::vector<std::string> LiveTextTracker::words(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        result.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return result;
}

// A weighted edit distance between the settled letters and the reading's letters up to each word's
// end, one column of the table per letter of the reading; the closest word end wins, the earlier
// one on a tie. A settled letter the reading lacks costs more than a letter the reading adds ("I'm"
// read as "I am" covers both words), and a letter read differently costs as much as a missing one,
// so a reading of other words is far from the settled ones, not close by chance.
std::size_t LiveTextTracker::wordsCovering(const std::u32string& settled, const std::vector<std::u32string>& reading)
{
    constexpr std::size_t added = 1;
    constexpr std::size_t missing = 2;
    constexpr std::size_t changed = 2;
    if (settled.empty())
        return 0;
    const std::size_t rows = settled.size();
    std::vector<std::size_t> column(rows + 1);
    for (std::size_t i = 0; i <= rows; ++i)
        column[i] = i * missing;
    std::vector<std::size_t> nextColumn(rows + 1);
    std::size_t best = column[rows]; // no word at all: every settled letter is missing
    std::size_t bestWords = 0;
    std::size_t read = 0;
    for (std::size_t word = 0; word < reading.size(); ++word) {
        for (const char32_t letter : reading[word]) {
            nextColumn[0] = column[0] + added;
            for (std::size_t i = 1; i <= rows; ++i) {
                const std::size_t replace = column[i - 1] + (settled[i - 1] == letter ? 0 : changed);
                nextColumn[i] = std::min({replace, column[i] + added, nextColumn[i - 1] + missing});
            }
            column.swap(nextColumn);
            ++read;
        }
        if (column[rows] < best) {
            best = column[rows];
            bestWords = word + 1;
        }
        // Past here every word end lies further from the settled letters than the best one: it
        // adds at least one letter for each letter read beyond them.
        if (read >= rows && (read - rows) * added >= best)
            break;
    }
    // As far as half the settled letters missing: the same speech, read differently.
    return best <= rows * missing / 2 ? bestWords : 0;
}

std::u32string LiveTextTracker::letters(std::string_view word)
{
    static const Regex others(R"([^\p{L}\p{N}]+)");
    return Text::toCodePoints(Text::caseFolded(others.replaceAll(word, "")));
}

std::string LiveTextTracker::joined(const std::vector<std::string>& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (!text.empty())
            text += ' ';
        text += words[i];
    }
    return text;
}

} // namespace tamblor
