#include "recognition/LiveTextTracker.h"

#include "support/Text.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

namespace tamblor {
namespace {

using Word = LiveTextTracker::Word;

// A word that ends this close to the end of the audio a pass heard may have been cut off there.
constexpr double edgeSeconds = 0.3;
// How far apart two readings may place the same word: whisper's word times wander a little.
constexpr double sameTimeSlack = 0.2;
// A word read again lies at most this far before the end of the settled span.
constexpr double keptSeconds = 3.0;
// Words of a reading compared at once with words of the reading before ("someone", "some one").
constexpr std::size_t largestGroup = 3;

double middle(const Word& word)
{
    return (word.start + word.end) / 2;
}

// Whether a time lies within a word, or within `slack` of it.
bool contains(const Word& word, double at, double slack)
{
    return word.start - slack <= at && at <= word.end + slack;
}

// Whether the middle of one word lies within the other (or within `slack` of it): the same
// stretch of speech.
bool overlapping(const Word& a, const Word& b, double slack = 0)
{
    return contains(a, middle(b), slack) || contains(b, middle(a), slack);
}

// Whether two stretches lie at the same place in time, as far as two readings can tell.
bool sameTime(double aStart, double aEnd, double bStart, double bEnd)
{
    return aStart < bEnd + sameTimeSlack && bStart < aEnd + sameTimeSlack;
}

// Whether one letter added, dropped or changed turns one into the other.
bool oneEditApart(const std::u32string& a, const std::u32string& b)
{
    const std::u32string& longer = a.size() >= b.size() ? a : b;
    const std::u32string& shorter = a.size() >= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1)
        return false;
    std::size_t same = 0;
    while (same < shorter.size() && shorter[same] == longer[same])
        ++same;
    if (same == shorter.size())
        return true;
    // Past the first difference the rest is equal: after the changed letter, or after the added one.
    const std::size_t skipped = longer.size() == shorter.size() ? 1 : 0;
    return std::u32string_view(shorter).substr(same + skipped) == std::u32string_view(longer).substr(same + 1);
}

// Whether two readings' letters say the same: equal, or one letter apart in words of three
// letters or more ("I'm" and "I am", "gibt's" and "gibt es").
bool alike(const std::u32string& a, const std::u32string& b)
{
    if (a == b)
        return true;
    return std::max(a.size(), b.size()) >= 3 && oneEditApart(a, b);
}

// Whether every letter of `part` appears in `whole`, in order: a contraction of it.
bool contractionOf(const std::u32string& part, const std::u32string& whole)
{
    std::size_t at = 0;
    for (const char32_t letter : whole) {
        if (at < part.size() && part[at] == letter)
            ++at;
    }
    return at == part.size() && !part.empty() && part.back() == whole.back();
}

} // namespace

LiveTextTracker::Update LiveTextTracker::next(const std::vector<Word>& reading, double heardTo)
{
    std::size_t lastBrought = 0;
    const std::vector<Heard> fresh = afterSettled(reading, heardTo, lastBrought);
    const std::size_t count = agreed(fresh, fresh.size() - lastBrought);
    Update update;
    update.settled = joined(fresh, 0, count);
    update.guess = joined(fresh, count, fresh.size());
    keepSettled({fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(count)});
    m_guess.assign(fresh.begin() + static_cast<std::ptrdiff_t>(count), fresh.end());
    return update;
}

std::string LiveTextTracker::settleAll()
{
    std::string rest = joined(m_guess, 0, m_guess.size());
    m_guess.clear();
    m_settled.clear();
    m_settledEnd = -std::numeric_limits<double>::infinity();
    return rest;
}

std::vector<LiveTextTracker::Heard>
LiveTextTracker::afterSettled(const std::vector<Word>& reading, double heardTo, std::size_t& cutOff) const
{
    ReadAgain settled;
    for (const Heard& word : m_settled) {
        settled.starts.push_back(settled.letters.size());
        settled.letters += word.letters;
    }
    std::vector<Heard> fresh;
    cutOff = 0;
    for (const Word& word : reading) {
        Heard heard{word, letters(word.text), {}};
        if (heard.letters.empty())
            continue; // punctuation alone says nothing
        const std::size_t before = fresh.size();
        if (before > 0) {
            fresh.push_back(std::move(heard));
        } else {
            std::vector<Heard> brought = bringsAfterSpan(heard, settled);
            std::move(brought.begin(), brought.end(), std::back_inserter(fresh));
        }
        cutOff = word.end >= heardTo - edgeSeconds ? fresh.size() - before : 0;
    }
    return fresh;
}

std::vector<LiveTextTracker::Heard> LiveTextTracker::bringsAfterSpan(const Heard& word, ReadAgain& settled) const
{
    // The rest of a settled word the reading began to read: read as a word of its own ("one" of
    // "someone" after "some"), or written out ("am" of "I'm" after "I").
    if (const auto partly = settled.partlyRead(); partly && word.word.start < m_settledEnd + sameTimeSlack / 2
        && word.word.start >= m_settled[*partly].word.start - sameTimeSlack / 2) {
        const std::size_t end = settled.starts[*partly] + m_settled[*partly].letters.size();
        const std::u32string rest = settled.letters.substr(settled.read, end - settled.read);
        if (rest.starts_with(word.letters)) {
            settled.read += word.letters.size();
            return {};
        }
        if (contractionOf(rest, word.letters)) {
            settled.read = end;
            return {};
        }
    }
    if (word.word.start >= m_settledEnd) {
        // The last settled word read again, or joined to more ("I'm" after "I"), placed a little
        // late.
        const std::u32string unread = settled.letters.substr(settled.read);
        if (!unread.empty() && word.word.start < m_settledEnd + sameTimeSlack / 2 && word.letters.starts_with(unread)) {
            settled.read = settled.letters.size();
            if (word.letters.size() == unread.size())
                return {};
            if (reachesPast(word, unread.size()))
                return {newPart(word, unread)};
        }
        return {word};
    }
    return bringsFromWithinSpan(word, settled);
}

std::vector<LiveTextTracker::Heard> LiveTextTracker::bringsFromWithinSpan(const Heard& word, ReadAgain& settled) const
{
    // The settled words this one overlaps that the reading has not read yet, as far as two
    // readings can tell their times apart (`first` to `last`); `within` is the last whose middle
    // lies well within this word.
    std::optional<std::size_t> first;
    std::size_t last = 0;
    std::size_t within = 0;
    for (std::size_t i = 0; i < m_settled.size(); ++i) {
        if (settled.starts[i] + m_settled[i].letters.size() <= settled.read
            || !overlapping(m_settled[i].word, word.word, sameTimeSlack / 2))
            continue;
        if (!first || contains(word.word, middle(m_settled[i].word), -sameTimeSlack / 4))
            within = i;
        if (!first)
            first = i;
        last = i;
    }
    const std::size_t from = first ? std::max(settled.read, settled.starts[*first]) : settled.read;
    const std::u32string_view unread = std::u32string_view(settled.letters).substr(from);
    // The settled words read again, or a part of them: found among the letters of those it
    // overlaps, or the first of them spelt a letter apart ("built" for "build", "I'm" for "I am").
    if (const auto at = unread.find(word.letters);
        first && at != std::u32string_view::npos && from + at < settled.starts[last] + m_settled[last].letters.size()) {
        settled.read = from + at + word.letters.size();
        return {};
    }
    if (first && from == settled.starts[*first]) {
        for (std::size_t i = *first; i <= last; ++i) {
            const std::size_t end = settled.starts[i] + m_settled[i].letters.size();
            const std::u32string_view read = std::u32string_view(settled.letters).substr(from, end - from);
            if (alike(word.letters, std::u32string(read)) && !word.letters.starts_with(read)) {
                settled.read = end;
                return {};
            }
        }
    }
    // Placed a little early, the word the reading before read just after the settled ones.
    if (!m_guess.empty() && word.letters == m_guess.front().letters
        && sameTime(word.word.start, word.word.end, m_guess.front().word.start, m_guess.front().word.end))
        return {word};
    const bool mostlySettled = middle(word.word) <= m_settledEnd;
    if (!first) {
        // Every settled word read already: this one is new, however early its time, unless it
        // lies where the reading read a settled word otherwise ("twenty twenty five" for "2025").
        if (settled.read >= settled.letters.size())
            return middle(word.word) <= settled.readOtherwiseTo ? std::vector<Heard>{} : std::vector<Heard>{word};
        // The rest of the settled letters and more: a word joined to the last of them ("I'm"
        // after a short "I").
        if (word.letters.starts_with(unread) && word.letters.size() > unread.size()
            && reachesPast(word, unread.size())) {
            settled.read = settled.letters.size();
            return {newPart(word, std::u32string(unread))};
        }
        if (mostlySettled)
            return {};
        return {word};
    }
    if (word.letters.starts_with(unread) && reachesPast(word, unread.size())) {
        settled.read = settled.letters.size();
        return {newPart(word, std::u32string(unread))};
    }
    // Read otherwise ("2025" for a settled "twenty", "wanna" for "want to"): where it reaches past
    // the span, the words the reading before read there stand for it.
    std::vector<Heard> borrowed;
    for (const Heard& before : m_guess) {
        if (middle(before.word) > word.word.end)
            break;
        borrowed.push_back(before);
        borrowed.back().readAs = word.letters;
    }
    if (!borrowed.empty()) {
        settled.read = settled.letters.size();
        return borrowed;
    }
    if (mostlySettled) {
        settled.read = std::max(settled.read, settled.starts[within] + m_settled[within].letters.size());
        settled.readOtherwiseTo = std::max(settled.readOtherwiseTo, m_settled[within].word.end);
        return {};
    }
    return {word};
}

// Whether a word that begins within the settled span and starts with the settled letters there
// says more than they do: it ends well past the span, or its letters after theirs are the word the
// reading before read after the span ("I'm" after "I" where that read "am"). Otherwise it is the
// settled words spelt otherwise ("okay" for "OK").
bool LiveTextTracker::reachesPast(const Heard& word, std::size_t settledLetters) const
{
    if (word.word.end > m_settledEnd + sameTimeSlack)
        return true;
    const std::u32string rest = word.letters.substr(settledLetters);
    return !m_guess.empty() && (rest == m_guess.front().letters || contractionOf(rest, m_guess.front().letters));
}

// A word joined to the settled ones ("someone" after "some"): its letters after theirs are the
// new part.
LiveTextTracker::Heard LiveTextTracker::newPart(const Heard& word, const std::u32string& settledLetters) const
{
    Heard rest{
        {{}, std::max(word.word.start, m_settledEnd), word.word.end}, word.letters.substr(settledLetters.size()), {}};
    std::string prefix;
    for (std::size_t at = 0; at < word.word.text.size();) {
        const Text::CodePoint point = Text::decode(word.word.text, at);
        prefix.append(word.word.text, at, point.length);
        at += point.length;
        if (letters(prefix) == settledLetters) {
            rest.word.text = word.word.text.substr(at);
            break;
        }
    }
    // A contraction joined to the settled word ("I" and "'m"): the reading before wrote its new
    // part out ("am"), and that shows rather than a piece of a word.
    if (!m_guess.empty()) {
        const Heard& before = m_guess.front();
        if (contractionOf(rest.letters, before.letters) && !before.letters.starts_with(settledLetters)
            && sameTime(rest.word.start, rest.word.end, before.word.start, before.word.end)) {
            rest.word.text = before.word.text;
            rest.letters = before.letters;
        }
    }
    return rest;
}

std::size_t LiveTextTracker::agreed(const std::vector<Heard>& fresh, std::size_t settleable) const
{
    // Whether `ours` words of this reading from `at` and `theirs` of the reading before from
    // `from` say the same at the same place in time.
    const auto agree = [&](std::size_t at, std::size_t ours, std::size_t from, std::size_t theirs) -> Agreement {
        // A word that stands for another reading agrees only with one that stood for the same.
        const auto borrowed = [](const Heard& word) { return !word.readAs.empty(); };
        if (std::any_of(fresh.begin() + static_cast<std::ptrdiff_t>(at),
                fresh.begin() + static_cast<std::ptrdiff_t>(at + ours), borrowed)
            || std::any_of(m_guess.begin() + static_cast<std::ptrdiff_t>(from),
                m_guess.begin() + static_cast<std::ptrdiff_t>(from + theirs), borrowed)) {
            if (ours != 1 || theirs != 1 || !alike(fresh[at].readAs, m_guess[from].readAs))
                return Agreement::none;
        }
        std::u32string mine;
        for (std::size_t i = at; i < at + ours; ++i)
            mine += fresh[i].letters;
        std::u32string before;
        for (std::size_t i = from; i < from + theirs; ++i)
            before += m_guess[i].letters;
        if (!sameTime(fresh[at].word.start, fresh[at + ours - 1].word.end, m_guess[from].word.start,
                m_guess[from + theirs - 1].word.end))
            return Agreement::none;
        if (mine == before)
            return Agreement::same;
        // Spelt a letter apart, one word or a contraction ("I'm", "I am").
        return ours + theirs <= 3 && alike(mine, before) ? Agreement::alike : Agreement::none;
    };
    std::size_t count = 0;
    std::size_t next = 0; // the first word of the reading before not yet matched
    while (count < settleable) {
        // The fewest words first: one with one, then one with two ("some one") and two with one.
        // Words spelt alike but not the same agree only where the words after them agree too, so
        // "let us" goes with "let's" and not "let" alone.
        std::optional<std::pair<std::size_t, std::size_t>> found;
        std::optional<std::pair<std::size_t, std::size_t>> alikeOnly;
        for (std::size_t size = 2; !found && size <= 2 * largestGroup; ++size) {
            for (std::size_t ours = 1; !found && ours < size && ours <= largestGroup; ++ours) {
                const std::size_t theirs = size - ours;
                if (theirs > largestGroup || count + ours > settleable || next + theirs > m_guess.size())
                    continue;
                const Agreement agreement = agree(count, ours, next, theirs);
                if (agreement == Agreement::same) {
                    found = {ours, theirs};
                } else if (agreement == Agreement::alike) {
                    const std::size_t after = count + ours;
                    const std::size_t theirsAfter = next + theirs;
                    const bool followed = after >= fresh.size() || theirsAfter >= m_guess.size()
                        || agree(after, 1, theirsAfter, 1) != Agreement::none;
                    if (followed && !alikeOnly)
                        alikeOnly = {ours, theirs};
                }
            }
        }
        if (!found)
            found = alikeOnly;
        if (!found)
            break;
        count += found->first;
        next += found->second;
    }
    return count;
}

void LiveTextTracker::keepSettled(const std::vector<Heard>& words)
{
    for (const Heard& word : words) {
        m_settledEnd = std::max(m_settledEnd, word.word.end);
        m_settled.push_back(word);
    }
    std::erase_if(m_settled, [&](const Heard& settled) { return settled.word.end < m_settledEnd - keptSeconds; });
}

std::u32string LiveTextTracker::letters(std::string_view word)
{
    static const Regex others(R"([^\p{L}\p{N}]+)");
    return Text::toCodePoints(Text::caseFolded(others.replaceAll(word, "")));
}

std::string LiveTextTracker::joined(const std::vector<Heard>& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (!text.empty())
            text += ' ';
        text += words[i].word.text;
    }
    return text;
}

} // namespace tamblor
