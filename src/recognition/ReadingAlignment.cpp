#include "recognition/ReadingAlignment.h"

#include "recognition/SpokenNumbers.h"
#include "recognition/WordForms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>

namespace tamblor {
namespace {

constexpr double unreachable = std::numeric_limits<double>::infinity();
// Two readings place the same speech at most this far apart: whisper's word times wander by a
// few tenths of a second from pass to pass, and a whole pass may come early or late.
constexpr double farSeconds = 1.2;
// A word of one reading that the other lacks.
constexpr double leftOutCost = 1.0;
// More for the last settled words: more likely read otherwise ("Mr." for "mister") than left
// out, and read as left out, their other reading would show as new words.
constexpr double lastSettledLeftOutCost = 2.0;
// Less for a word the reading before may have heard cut off at the edge of its audio ("f" of
// "four", read "4" whole), or a guessed word it left out already.
constexpr double doubtfulLeftOutCost = 0.5;
// A word this reading adds among the settled words rather than after them: where a word said
// twice ("no no") was read once before, the first is the one read before.
constexpr double addedAmongSettledCost = 1.15;
// The last settled words read as the beginning of a word with an apostrophe ("I", "I'm").
constexpr double splitCost = 0.1;
// More for a settled word read as the first of two words it is short for.
constexpr double headReadCost = 1.0;
// One of the last two settled words misheard as another word: read as the settled word, a new
// word would never show, so it is rather that word left out and a new one (a pass that leaves out
// its opening and reads "moved" where "the" settled).
constexpr double lastSettledMisheardCost = 2.0;
// Words of the reading before the settled words kept, for each letter more or fewer than the
// settled words there take to say: decides between openings that read alike (a sentence said
// twice).
constexpr double openingCost = 0.08;
constexpr std::size_t largestGroup = 3;
// Alignments this much costlier than the best so far through the same words of the reading before
// are not followed: it keeps the work near the likely alignments. Among the settled words the
// margin is wider: a phrase read into the silence before them ("Thank you for watching.") costs
// addedAmongSettledCost a word, and its line-up must reach them to be weighed.
constexpr double pruneMargin = 5.0;
constexpr double settledPruneMargin = 8.0;
// A word of the reading after the last of the reading before is new unless it ends this long
// before that one did.
constexpr double newSeconds = 0.6;
// A gap between the times of two stretches read alike counts against them, and the distance
// between them decides between otherwise equal alignments.
constexpr double gapCostPerSecond = 0.2;
constexpr double distanceCostPerSecond = 0.02;

double relationCost(ReadingAlignment::Relation relation)
{
    switch (relation) {
    case ReadingAlignment::Relation::same:
        return 0;
    case ReadingAlignment::Relation::contraction:
        return 0.2;
    case ReadingAlignment::Relation::oneLetter:
        return 0.4;
    case ReadingAlignment::Relation::soundsAlike:
        return 0.45;
    case ReadingAlignment::Relation::prefix:
        return 0.55;
    case ReadingAlignment::Relation::twoLetters:
        return 0.65;
    case ReadingAlignment::Relation::otherwise:
        // Below a word left out: a word spelled otherwise over the last settled one ("3" for
        // "three") is that word, not a new one.
        return 0.75;
    case ReadingAlignment::Relation::none:
        break;
    }
    return unreachable;
}

// Whether `word` is the two words of `both` run together, or shortened with its first letter kept
// and at most three left out ("Im" of "I" "am", "lets" of "let" "us").
bool shortFor(const std::u32string& word, const std::u32string& both)
{
    return word == both
        || (!word.empty() && word.front() == both.front() && both.size() <= word.size() + 3
            && WordForms::shortened(word, both));
}

} // namespace

ReadingAlignment::Relation ReadingAlignment::relation(const Group& a, const Group& b, int& apart)
{
    apart = 0;
    // A piece cut off at the edge of the audio after other words may spell another word with them
    // ("ask" "s" for "asks"): alike, but not the same.
    if ((a.cutWithin || b.cutWithin) && a.letters == b.letters)
        return Relation::prefix;
    if (a.letters == b.letters || (!a.readAs.empty() && a.readAs == b.letters)
        || (!b.readAs.empty() && b.readAs == a.letters) || (!a.number.empty() && a.number == b.number))
        return Relation::same;
    // Several words begun otherwise than one are nothing alike (the relations below need them
    // begun alike).
    const bool sameFirst = a.letters.front() == b.letters.front();
    if (!sameFirst && a.words + b.words > 2)
        return Relation::otherwise;
    // One word for several that are it and a word or two more is words left out ("friend", "my
    // friend"), not the same speech read otherwise.
    const auto lacksWords = [](const Group& several, const Group& one) {
        if (several.words < 2 || one.letters.size() >= several.letters.size())
            return false;
        for (unsigned kept = 1; kept + 1 < (1U << several.words); ++kept) {
            std::size_t at = 0;
            bool same = true;
            for (std::size_t k = 0; same && k < several.words; ++k) {
                const std::size_t from = k == 0 ? 0 : several.ends[k - 1];
                const std::size_t length = several.ends[k] - from;
                if (!(kept & (1U << k)))
                    continue;
                same = at + length <= one.letters.size()
                    && std::u32string_view(one.letters).substr(at, length)
                        == std::u32string_view(several.letters).substr(from, length);
                at += length;
            }
            if (same && at == one.letters.size())
                return true;
        }
        return false;
    };
    if ((b.words == 1 && lacksWords(a, b)) || (a.words == 1 && lacksWords(b, a)))
        return Relation::none;
    // A word with an apostrophe for two without one: its part before the apostrophe begins the
    // first, a letter misheard at most ("let's", "let us"; "we're", "wi are"; not "Tom's", "ticket
    // is"; not "He'd", "he Hi'd"), and its part after it is the second shortened. A "not" shortened
    // may change the word before it more ("won't", "will not").
    const auto contracts = [](const Group& one, const Group& two) {
        if (one.words != 1 || two.words != 2 || one.head == 0 || two.contracted || two.contractedAfter
            || one.letters.front() != two.letters.front())
            return false;
        const std::u32string_view first = std::u32string_view(two.letters).substr(0, two.ends[0]);
        const std::u32string_view second = std::u32string_view(two.letters).substr(two.ends[0]);
        const std::u32string_view head = std::u32string_view(one.letters).substr(0, one.head);
        const bool begins = first.starts_with(head)
            || (head.size() >= 2 && WordForms::lettersApart(head, first.substr(0, head.size()), 1) <= 1);
        return (begins || (head.ends_with(U'n') && second.starts_with(U'n')))
            && WordForms::shortened(std::u32string_view(one.letters).substr(one.head), second);
    };
    // Two words run together as they are said, the first begun alike, about as long and never
    // longer than the two written ("password" is no "pass far"), written as run together words
    // are: a consonant of theirs doubled or an "a" for the second word's vowel ("gonna", "going
    // to"; "kinda", "kind of"; "lemme", "let me"; not "well", "we are"), the two without an
    // apostrophe ("cannot" is not "can't we").
    const auto runTogether = [](const Group& one, const Group& two) {
        if (one.words != 1 || two.words != 2 || one.head > 0 || two.contracted || one.letters.size() < 4
            || two.ends[0] < 2 || two.letters.size() - two.ends[0] > 3 || one.letters.size() + 3 < two.letters.size()
            || one.letters.size() > two.letters.size()
            || !one.letters.starts_with(std::u32string_view(two.letters).substr(0, 2)))
            return false;
        bool doubled = false;
        for (std::size_t i = 1; i < one.letters.size(); ++i)
            doubled = doubled
                || (one.letters[i] == one.letters[i - 1] && !std::u32string_view(U"aeiou").contains(one.letters[i])
                    && two.letters.find(one.letters[i]) != std::u32string::npos);
        return doubled || one.letters.back() == U'a';
    };
    // A word shortened to a few of its letters, the first and the last kept, without a vowel
    // ("Mr.", "mister"; "y" is one, "my" is no "may"); not numbers, which their digits compare
    // ("six twenty", "six twenty six twenty").
    const auto abbreviates = [](const Group& shorter, const Group& longer) {
        return shorter.words == 1 && longer.words == 1 && shorter.letters.size() >= 2
            && (shorter.number.empty() || longer.number.empty()) && shorter.letters.front() == longer.letters.front()
            && (shorter.contracted || shorter.letters.find_first_of(U"aeiouy") == std::u32string_view::npos)
            && WordForms::shortened(shorter.letters, longer.letters);
    };
    // The part of a contraction after its apostrophe, left of it once the words before settled,
    // for the word it shortens ("'ll", "will").
    const auto tail = [](const Group& part, const Group& word) {
        return part.words == 1 && word.words == 1 && part.contracted && part.head == 0
            && WordForms::shortened(part.letters, word.letters);
    };
    if ((sameFirst
            && (contracts(a, b) || contracts(b, a) || runTogether(a, b) || runTogether(b, a) || abbreviates(a, b)
                || abbreviates(b, a)))
        || tail(a, b) || tail(b, a))
        return Relation::contraction;
    const std::size_t longer = std::max(a.letters.size(), b.letters.size());
    apart = WordForms::lettersApart(a.letters, b.letters, 3);
    // Several words a letter or two from one go on with its letters ("some won", "someone"):
    // otherwise it is a word left out and another misheard ("build it", "built"). A word with an
    // apostrophe after the first is a word of its own ("he Hi'd" is not "He'd").
    const auto joins = [](const Group& several, const Group& one) {
        return several.words < 2
            || (!several.contractedAfter
                && one.letters.starts_with(std::u32string_view(several.letters).substr(0, several.ends[0])));
    };
    const bool joined = joins(a, b) && joins(b, a);
    // Or run together a letter short where they join ("all right", "alright").
    const bool sameStart = sameFirst && a.letters.size() >= 2 && b.letters.size() >= 2 && a.letters[1] == b.letters[1];
    if ((joined || sameStart) && apart == 1 && longer >= 3)
        return Relation::oneLetter;
    // Two words said alike, by two sounds at least ("here", "hear"; not "um", "am").
    if (a.words == 1 && b.words == 1 && a.sound.size() - (a.sound.starts_with(U'a') ? 1 : 0) >= 2 && a.sound == b.sound)
        return Relation::soundsAlike;
    // Over several words, one beginning with the other is a word left out ("one two", "one"); a
    // number going on is one ("24", "twenty four twenty four").
    if (a.words == 1 && b.words == 1 && (a.letters.starts_with(b.letters) || b.letters.starts_with(a.letters)))
        return Relation::prefix;
    // A number said going on from another's words, in digits or in words ("55", "fifty"; "1988",
    // "nineteen eighty"; "two hundred seventy five", "two hundred and seventy").
    const auto saidOn = [](const Group& on, const Group& words) {
        const bool digits = on.letters.front() >= U'0' && on.letters.front() <= U'9';
        if (words.letters.front() < U'a' || on.number.front() != words.number.front() || on.number == words.number)
            return false;
        return SpokenNumbers::saidAfter(std::u32string(digits ? on.letters : on.number), std::u32string(words.number))
            .has_value();
    };
    if (a.words == 1 && b.words == 1 && !a.number.empty() && !b.number.empty()
        && (a.number.starts_with(b.number) || b.number.starts_with(a.number) || saidOn(a, b) || saidOn(b, a)))
        return Relation::prefix;
    if (joined && apart == 2 && longer >= 5)
        return Relation::twoLetters;
    return Relation::otherwise;
}

double ReadingAlignment::spokenLength(const std::u32string& letters)
{
    double length = 0;
    for (const char32_t letter : letters)
        length += letter >= U'0' && letter <= U'9' ? 4.25 : 1;
    return std::max(1.0, length);
}

ReadingAlignment::ReadingAlignment(const std::vector<const Heard*>& before,
    std::size_t settled,
    const std::vector<Heard>& reading,
    double dropped)
    : m_beforeCount(before.size())
    , m_readingCount(reading.size())
    , m_costs((before.size() + 1) * (reading.size() + 1), unreachable)
    , m_steps(m_costs.size())
{
    // A group's times with a word's, where it has them.
    const auto widen = [](Span& span, const LiveTextTracker::Word& word) {
        if (!word.timed)
            return;
        span.start = span.timed ? std::min(span.start, word.start) : word.start;
        span.end = span.timed ? std::max(span.end, word.end) : word.end;
        span.timed = true;
    };
    // Every group of up to three words of each reading that starts at each word, over its side.
    const auto groups = [&widen](Side& side, std::size_t count, const auto& word) {
        for (std::size_t i = 0; i < count; ++i) {
            side.letterStarts.push_back(side.letters.size());
            side.letters += word(i).letters;
            side.numberStarts.push_back(side.numbers.size());
            side.numbers += word(i).number;
            side.sounds.push_back(WordForms::sound(word(i).letters));
        }
        side.letterStarts.push_back(side.letters.size());
        side.numberStarts.push_back(side.numbers.size());
        const std::u32string_view letters = side.letters;
        const std::u32string_view numbers = side.numbers;
        std::vector<std::array<Group, largestGroup>> all(count);
        for (std::size_t i = 0; i < count; ++i) {
            Group group;
            bool standsFor = true;
            bool numbered = true;
            group.contracted = word(i).contracted;
            group.sound = side.sounds[i];
            group.head = word(i).contracted ? word(i).head.size() : 0;
            group.cut = word(i).cut;
            for (std::size_t size = 1; size <= largestGroup && i + size <= count; ++size) {
                const Heard& next = word(i + size - 1);
                group.cutWithin = group.cutWithin || (size > 1 && next.cut);
                group.contractedAfter = group.contractedAfter || (size > 1 && next.contracted);
                group.letters
                    = letters.substr(side.letterStarts[i], side.letterStarts[i + size] - side.letterStarts[i]);
                group.ends[size - 1] = group.letters.size();
                group.words = size;
                group.spoken += spokenLength(next.letters);
                numbered = numbered && !next.number.empty();
                group.number = numbered
                    ? numbers.substr(side.numberStarts[i], side.numberStarts[i + size] - side.numberStarts[i])
                    : std::u32string_view();
                // Words that stand for one word end the group: the settled words before them, then
                // they alone.
                standsFor = standsFor
                    && (next.readAs.empty() ? group.readAs.empty()
                                            : group.readAs.empty() || group.readAs == next.readAs);
                group.readAs = standsFor ? next.readAs.empty() ? group.readAs : std::u32string_view(next.readAs)
                                         : std::u32string_view();
                widen(group.span, next.word);
                all[i][size - 1] = group;
            }
        }
        return all;
    };
    Side beforeSide;
    Side readingSide;
    const auto beforeGroups
        = groups(beforeSide, before.size(), [&](std::size_t i) -> const Heard& { return *before[i]; });
    const auto readingGroups
        = groups(readingSide, reading.size(), [&](std::size_t i) -> const Heard& { return reading[i]; });

    // A guessed word the latest reading left out, kept unshown, with the words on either side of
    // it as one group without it.
    std::deque<std::u32string> aroundLetters;
    std::vector<std::optional<Group>> around(before.size());
    for (std::size_t i = 0; i + 2 < before.size(); ++i) {
        const Heard& after = *before[i + 2];
        if (before[i + 1]->missed == 0 || after.missed > 0)
            continue;
        Group group = beforeGroups[i][0];
        aroundLetters.push_back(before[i]->letters + after.letters);
        group.letters = aroundLetters.back();
        group.ends[1] = group.letters.size();
        group.words = 2;
        group.spoken += spokenLength(after.letters);
        group.cutWithin = after.cut;
        group.contractedAfter = after.contracted;
        group.number = {};
        group.readAs = {};
        widen(group.span, after.word);
        around[i] = group;
    }

    // Where the reading before and its settled words end: a word of no length there lies no
    // earlier than its time.
    std::optional<double> beforeEnd;
    std::optional<double> settledEnd;
    for (std::size_t k = 0; k < before.size(); ++k) {
        const LiveTextTracker::Word& word = before[k]->word;
        if (!word.timed && word.end <= 0)
            continue;
        beforeEnd = std::max(beforeEnd.value_or(word.end), word.end);
        if (k < settled)
            settledEnd = std::max(settledEnd.value_or(word.end), word.end);
    }
    // A reading whose first word begins well after the last settled word ended heard none of
    // the settled words (its opening was lost): they are left out as doubtful words are, before
    // its first word, rather than read as its first words misheard.
    const bool begunAfterSettled
        = !reading.empty() && reading[0].word.timed && settledEnd && reading[0].word.start > *settledEnd + newSeconds;
    const auto relax = [&](std::size_t i, std::size_t j, double cost, const Step& step) {
        double& known = m_costs[at(i, j)];
        if (cost < known - 1e-9) {
            known = cost;
            m_steps[at(i, j)] = step;
        }
    };
    // Where the reading begins: with the first word kept, or, when settled words came before it,
    // after as many words as it likes, none of them read well after the first word kept.
    m_costs[at(0, 0)] = openingCost * dropped;
    if (dropped > 0 && !before.empty()) {
        const Span first = beforeGroups[0][0].span;
        double length = 0;
        for (std::size_t j = 1; j <= reading.size(); ++j) {
            const Heard& last = reading[j - 1];
            if (first.timed && last.word.timed && last.word.start > first.end + farSeconds)
                break;
            length += spokenLength(last.letters);
            m_costs[at(0, j)] = openingCost * std::abs(length - dropped);
            m_steps[at(0, j)] = Step{0, 0, 0, j, Relation::none, true};
        }
    }
    for (std::size_t i = 0; i <= before.size(); ++i) {
        const double best = *std::min_element(m_costs.begin() + static_cast<std::ptrdiff_t>(at(i, 0)),
            m_costs.begin() + static_cast<std::ptrdiff_t>(at(i, reading.size())) + 1);
        for (std::size_t j = 0; j <= reading.size(); ++j) {
            const double sofar = m_costs[at(i, j)];
            // The last row is followed whole: the alignment ends there.
            if (sofar == unreachable
                || (i < before.size() && sofar > best + (i < settled ? settledPruneMargin : pruneMargin)))
                continue;
            if (i < before.size()) {
                double cost = leftOutCost;
                if (before[i]->cut || before[i]->missed > 0)
                    cost = doubtfulLeftOutCost;
                else if (i + 2 >= settled && i < settled)
                    cost = lastSettledLeftOutCost;
                if (j == 0 && i < settled && begunAfterSettled)
                    cost = doubtfulLeftOutCost;
                relax(i + 1, j, sofar + cost, Step{i, 1, j, 0, Relation::none});
            }
            if (j < reading.size()) {
                // After the last word of the reading before, this reading's words are new, unless
                // they end well before it did.
                const LiveTextTracker::Word& word = reading[j].word;
                const bool isNew
                    = i == before.size() && (!word.timed || !beforeEnd || word.end >= *beforeEnd - newSeconds);
                double added = isNew ? 0 : i < settled ? addedAmongSettledCost : leftOutCost;
                // A word added among the settled words that says the settled words right after it
                // again ("we're" before a settled "we are", "alright" before "all right"): of a
                // stretch said twice and read once before, the first is the one read before, however
                // the two are written, so it costs more than reading those words as this one and
                // adding the words after them.
                for (std::size_t k = 2; !isNew && i < settled && k <= largestGroup && i + k <= settled; ++k) {
                    const Group& settledWords = beforeGroups[i][k - 1];
                    const Group& word = readingGroups[j][0];
                    // (Those begin alike, or are numbers: nothing else reads the same or shortened.)
                    if (settledWords.letters.front() != word.letters.front()
                        && (settledWords.number.empty() || word.number.empty()))
                        continue;
                    Relation again = Relation::none;
                    const double read = cost(settledWords, word, again);
                    if (read >= 0
                        && (again == Relation::same || again == Relation::contraction || again == Relation::oneLetter))
                        added = std::max(
                            added, read + static_cast<double>(k) * leftOutCost + (addedAmongSettledCost - leftOutCost));
                }
                relax(i, j + 1, sofar + added, Step{i, 0, j, 1, Relation::none});
            }
            for (std::size_t a = 1; j < reading.size() && a <= largestGroup && i + a <= settled; ++a) {
                // The last settled words as the part of a word before its apostrophe ("I", "I'm").
                if (i + a == settled && !reading[j].head.empty() && reading[j].head == beforeGroups[i][a - 1].letters)
                    relax(settled, j + 1, sofar + splitCost, Step{i, a, j, 1, Relation::prefix, false, true});
            }
            for (std::size_t a = 1; a <= largestGroup && i + a <= before.size(); ++a) {
                for (std::size_t b = 1; b <= largestGroup && j + b <= reading.size(); ++b) {
                    if (a > 1 && b > 1)
                        break;
                    Relation found = Relation::none;
                    int apart = 0;
                    double step = cost(beforeGroups[i][a - 1], readingGroups[j][b - 1], found);
                    if (step >= 0 && found != Relation::same && a == 1 && b == 1 && i < settled
                        && j + 1 < reading.size()
                        && (shortFor(before[i]->letters, reading[j].letters + reading[j + 1].letters)
                            || (found != Relation::contraction
                                && relation(beforeGroups[i][0], readingGroups[j][1], apart)
                                    == Relation::contraction))) {
                        // A settled word read as the first of two it is short for, joins or runs
                        // together ("Im", "I" "am"; "someone", "some" "one"; "gonna", "going" "to"):
                        // rather those two (not where the first alone is the settled word written
                        // otherwise, "can't" of "cannot meet").
                        step += headReadCost;
                    }
                    if (step >= 0 && found == Relation::otherwise && a == 1 && b == 1 && i < settled
                        && i + 2 >= settled)
                        step += lastSettledMisheardCost;
                    if (step >= 0)
                        relax(i + a, j + b, sofar + step, Step{i, a, j, b, found});
                }
            }
            // One word of this reading over the words on either side of a kept one, where the
            // first of them and the kept word aren't that word: the kept word was one reading's
            // slip ("going" "thing" "to" read "gonna").
            if (j < reading.size() && i < before.size() && around[i]) {
                Relation withKept = Relation::none;
                const double kept = cost(beforeGroups[i][1], readingGroups[j][0], withKept);
                Relation found = Relation::none;
                const double step
                    = kept >= 0 && withKept != Relation::otherwise ? -1 : cost(*around[i], readingGroups[j][0], found);
                if (step >= 0 && (found == Relation::same || found == Relation::contraction))
                    relax(i + 3, j + 1, sofar + step, Step{i, 3, j, 1, found, false, false, true});
            }
        }
    }
}

double ReadingAlignment::cost(const Group& a, const Group& b, Relation& found)
{
    double time = 0;
    double gap = 0;
    if (a.span.timed && b.span.timed) {
        gap = std::max(0.0, std::max(a.span.start, b.span.start) - std::min(a.span.end, b.span.end));
        if (gap > farSeconds)
            return -1;
        const double distance = std::abs((a.span.start + a.span.end) - (b.span.start + b.span.end)) / 2;
        time = gapCostPerSecond * gap + distanceCostPerSecond * distance;
    }
    int apart = 0;
    found = relation(a, b, apart);
    if (found == Relation::none)
        return -1;
    // Several words misheard as one are rather words left out or added; three words with one are
    // the same speech cut or written otherwise, or nothing alike.
    if ((found == Relation::otherwise && a.words + b.words > 2)
        || ((a.words == 3 || b.words == 3) && found != Relation::same && found != Relation::contraction))
        return -1;
    // The part of a word a reading heard before the edge of its audio, and that word whole, or
    // the words another reading cut it into ("whatev", "what ever"): as far as the last of them.
    if (found != Relation::same && a.cut && a.words == 1 && b.letters.starts_with(a.letters)
        && (b.words == 1 || a.letters.size() > b.ends[b.words - 2])) {
        found = Relation::prefix;
        return 0.1 + time;
    }
    double otherwise = 0;
    if (found == Relation::otherwise) {
        // A word misheard is about as long to say and shares most of its letters; two unlike words
        // are rather one left out and one added.
        const int longest = static_cast<int>(std::max(a.letters.size(), b.letters.size()));
        otherwise = 2 * std::abs(std::log(a.spoken / b.spoken))
            + 0.5 * (apart > 3 ? 1.0 : std::min(1.0, static_cast<double>(apart) / longest));
    }
    // Fewer words a group go first: "some one" with "someone", not with "someone told".
    return relationCost(found) + 0.04 * static_cast<double>(a.words + b.words - 2) + otherwise + time;
}

ReadingAlignment::Relation ReadingAlignment::between(const std::vector<const Heard*>& words,
    const std::vector<Heard>& others)
{
    if (words.empty() || others.empty())
        return Relation::none;
    const std::vector<Step> steps = ReadingAlignment(words, 0, others, 0).path();
    return steps.size() == 1 ? steps.front().relation : Relation::none;
}

std::vector<ReadingAlignment::Step> ReadingAlignment::path() const
{
    std::vector<Step> steps;
    std::size_t i = m_beforeCount;
    std::size_t j = m_readingCount;
    while (i > 0 || j > 0) {
        const Step& step = m_steps[at(i, j)];
        if (step.beforeCount == 0 && step.readingCount == 0)
            break; // not reached (never, as the last row is followed whole)
        steps.push_back(step);
        i -= step.beforeCount;
        j -= step.readingCount;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

} // namespace tamblor
