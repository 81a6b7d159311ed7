#include "recognition/LiveTextTracker.h"

#include "recognition/ReadingAlignment.h"
#include "recognition/ReadingWords.h"
#include "recognition/SpokenNumbers.h"
#include "recognition/WordForms.h"

#include "support/Text.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace tamblor {
namespace {

using Heard = LiveTextTracker::Heard;

// A word that ends this close to the end of the audio a pass heard may have been cut off there.
constexpr double edgeSeconds = 0.3;
// Settled words kept to find where they end in the next reading.
constexpr std::size_t keptWords = 16;
// Readings in a row that must read words read before all the reading before them read, before
// they settle: more than read a phrase into silence.
constexpr int unheardReads = 4;
// A reading's first words after the settled ones, where a word left out right there would be read
// after all.
constexpr std::ptrdiff_t firstWords = 3;

bool possiblyCut(const std::vector<Heard>& reading, std::size_t at, double heardTo)
{
    const LiveTextTracker::Word& word = reading[at].word;
    if (word.timed && word.end >= heardTo - edgeSeconds)
        return true;
    // Without a length of its own, the last word tells nothing of where it ends; nor does a single
    // letter there, more often a piece of a word than a word ("s" of "sure", a little further from
    // the edge than word times wander).
    return at + 1 == reading.size() && (!word.timed || word.end <= word.start || reading[at].letters.size() == 1);
}

// A word written in capitals, "OK", "TV": letters said one by one, which a reading may spell out
// ("okay").
bool initials(const std::string& text)
{
    int capitals = 0;
    for (const char c : text) {
        if (c >= 'a' && c <= 'z')
            return false;
        capitals += c >= 'A' && c <= 'Z';
    }
    return capitals >= 2;
}

// Whether a word may not be all that was said there: it may be cut off, or it is a number the
// next word may go on ("fifteen" before "and", or before a cut-off "fo" of "fifteen forty").
bool mayGoOn(const std::vector<Heard>& reading, std::size_t at, double heardTo)
{
    if (possiblyCut(reading, at, heardTo))
        return true;
    if (reading[at].number.empty() || at + 1 == reading.size())
        return false;
    const std::u32string& next = reading[at + 1].letters;
    return next == U"and" || next == U"oh" || next == U"o"
        || (possiblyCut(reading, at + 1, heardTo) && SpokenNumbers::mayBegin(next));
}

// What a word of the reading brings after the settled words where it reads the last of them
// (from `firstSettled`) and the first `guessed` words of the guess as one ("someone" over "some"
// and "one"; `aroundKept`: all but the first, kept unshown); `agrees` becomes whether that
// settles now.
std::vector<Heard> overBorder(const Heard& word,
    const std::vector<Heard>& settled,
    std::size_t firstSettled,
    const std::vector<Heard>& guess,
    std::size_t guessed,
    ReadingAlignment::Relation relation,
    bool aroundKept,
    bool& agrees)
{
    std::u32string settledLetters;
    for (std::size_t i = firstSettled; i < settled.size(); ++i)
        settledLetters += settled[i].letters;
    std::vector<Heard> brought;
    // The guessed word kept unshown that this word was read around.
    const auto readPast = [&](std::size_t i) { return aroundKept && i == 0; };
    // The guessed words, standing for this word until the next reading reads it too.
    const auto standIn = [&] {
        for (std::size_t i = 0; i < guessed; ++i) {
            // (Not a word kept unshown that it reads past: one reading's slip.)
            if (readPast(i))
                continue;
            brought.push_back(guess[i]);
            brought.back().word.start = std::max(brought.back().word.start, word.word.start);
            brought.back().stoodFor = guess[i].readAs == word.letters ? guess[i].stoodFor + 1 : 1;
            brought.back().readAs = word.letters;
        }
    };
    std::u32string guessLetters;
    bool readBefore = true; // the reading before read the guessed words
    bool stoodFor = true; // and they stood for this word there too
    bool readOtherwise = false; // and the reading before that one read them otherwise
    bool readAlike = true; // or with the same letters, where it read them
    bool readWhole = true; // and whole, not only a letter cut off at the edge ("t" of "tu")
    bool readOnce = false; // a guessed word only one reading read
    for (std::size_t i = 0; i < guessed; ++i) {
        if (readPast(i))
            continue;
        guessLetters += guess[i].letters;
        readBefore = readBefore && guess[i].missed == 0;
        stoodFor = stoodFor && guess[i].readAs == word.letters;
        readOtherwise = readOtherwise || guess[i].readOtherwise;
        readAlike = readAlike && (guess[i].readAlike || guess[i].reads < 2);
        readWhole = readWhole && (guess[i].readWhole || guess[i].reads < 2 || guess[i].stoodFor >= 2);
        readOnce = readOnce || (!guess[i].readAlike && guess[i].reads < 2);
    }
    // "someone" over a settled "some", or a number's words over the first of them read before.
    const std::optional<Heard> numberRest
        = ReadingWords::numberAfter(word, ReadingWords::numberOf(settled, firstSettled));
    const bool goesOn
        = numberRest || (word.letters.starts_with(settledLetters) && word.letters.size() > settledLetters.size());
    const std::u32string rest = numberRest ? numberRest->letters
        : goesOn                           ? word.letters.substr(settledLetters.size())
                                           : std::u32string();
    if (stoodFor && readBefore && readAlike && !(readOnce && goesOn && word.contracted)) {
        // The reading before read this word here too: its new part settles as shown (not guessed
        // words only one reading read so, "mi" of "let mi" standing for "lemme": they wait for a
        // reading of their own; nor, where the word has an end of its own to show, a guessed word
        // only one reading read at all, "woll" standing for "she'll": that end settles as read).
        // Nor yet guessed words only one reading read whole, the one before it having heard a
        // letter of them at the edge of its audio: "tu" after a "t" may be that reading's slip,
        // not what "wanna" over a settled "want" says after it. They settle once a third reading
        // reads the word over them, or one reads them again.
        standIn();
        agrees = readWhole;
    } else if (goesOn && (word.contracted || relation != ReadingAlignment::Relation::contraction)
        && (relation == ReadingAlignment::Relation::same || !WordForms::shortened(rest, guessLetters) || readOtherwise
            || !readAlike)) {
        // Guessed words that one reading wrote otherwise than the one before ("let us", then "let
        // uss" once, then "let's" twice), or that only one reading read so ("you woll", then
        // "you'll" twice), don't stand for it: they may be that reading's slip.
        // "someone" over a settled "some": its new part, the same words as the guess where the
        // letters are. (Words run together, "gotta" over a settled "got", have no part of their
        // own to show: the guessed "to" stands for it.)
        if (numberRest)
            brought.push_back(*numberRest);
        else
            brought.push_back({{ReadingWords::textAfter(word.word.text, settledLetters), word.word.start, word.word.end,
                                   word.word.timed},
                rest, word.contracted});
        agrees = relation == ReadingAlignment::Relation::same && readBefore;
    } else {
        // "I'm" over a settled "I" and a guessed "am", "2025" over a settled "twenty" and a
        // guessed "twenty-five": the guessed words show its new part until the next reading
        // reads it too.
        standIn();
        agrees = false;
    }
    return brought;
}

// Where a reading reads the last settled word as a longer word (at `step` of its alignment) and
// leaves out the first guessed word after it, a word one reading misheard: the word the reading
// before that read there, where the settled word and it run together are that longer word ("to"
// for "wanna" over a settled "want", where "ocean" was misheard for it), to stand for its new part.
std::optional<Heard> readBeforeASlip(const std::vector<ReadingAlignment::Step>& path,
    std::size_t step,
    const std::vector<Heard>& settled,
    const std::vector<Heard>& guess,
    const Heard& word)
{
    if (step + 1 >= path.size() || guess.empty() || guess.front().was.text.empty() || guess.front().reads > 1)
        return std::nullopt;
    const ReadingAlignment::Step& next = path[step + 1];
    if (next.before != settled.size() || next.beforeCount != 1 || next.readingCount != 0)
        return std::nullopt;
    std::vector<Heard> was = ReadingWords::heard({guess.front().was});
    if (was.size() != 1)
        return std::nullopt;
    const ReadingAlignment::Relation relation
        = ReadingAlignment::between({&settled[path[step].before], &was.front()}, {word});
    if (relation != ReadingAlignment::Relation::contraction)
        return std::nullopt;
    was.front().readAs = word.letters;
    return was.front();
}

// Guessed words right after the settled ones that a reading leaves out (from `step` of its
// alignment on) stay guessed for two readings more, before the words after them: an opening left
// out by two readings in a row is not lost. Not those after everything the reading read (it may
// have heard less: a window closing); before anything settled, only words two readings in a row
// read, or one read after all the reading before it read (not one reading's slip over words read
// before).
std::vector<Heard> leftOut(const std::vector<ReadingAlignment::Step>& path,
    std::size_t step,
    std::size_t settledCount,
    const std::vector<Heard>& guess)
{
    std::vector<Heard> missed;
    for (std::size_t at = step; at < path.size() && !(path[at].beforeCount > 0 && path[at].readingCount > 0); ++at) {
        if (path[at].beforeCount == 0 || path[at].before < settledCount)
            continue;
        for (std::size_t i = path[at].before; i < path[at].before + path[at].beforeCount; ++i) {
            Heard word = guess[i - settledCount];
            if (++word.missed <= 2)
                missed.push_back(std::move(word));
        }
    }
    const bool readAfter = std::any_of(path.begin() + static_cast<std::ptrdiff_t>(step), path.end(),
        [](const ReadingAlignment::Step& s) { return s.readingCount > 0; });
    if (!readAfter)
        missed.clear();
    return missed;
}

// Whether this reading adds words after the last that agree (from `step` of the path on) where the
// reading before read on, or that read with the last agreed word as another ("its" "is" for "it's").
bool addsAmid(const std::vector<ReadingAlignment::Step>& path,
    std::size_t step,
    const std::vector<Heard>& reading,
    const std::vector<Heard>& guess,
    std::size_t settledCount)
{
    const ReadingAlignment::Step& last = path[step - 1];
    const Heard& agreedWord = reading[last.reading + last.readingCount - 1];
    const std::u32string& agreed = agreedWord.letters;
    // Written with an apostrophe by either reading: it may stand for two words.
    const bool contracted
        = agreedWord.contracted || guess[last.before + last.beforeCount - 1 - settledCount].contracted;
    std::u32string together = agreed;
    // Words the reading before read on with that this one reads later, lined up as left out and
    // added ("its very", then "its is very very").
    std::vector<std::u32string> leftOut;
    for (std::size_t at = step; at < path.size() && (path[at].beforeCount == 0) != (path[at].readingCount == 0); ++at) {
        if (path[at].beforeCount > 0) {
            for (std::size_t i = path[at].before; i < path[at].before + path[at].beforeCount; ++i)
                leftOut.push_back(guess[i - settledCount].letters);
            continue;
        }
        const bool readLater = std::any_of(
            path.begin() + static_cast<std::ptrdiff_t>(at) + 1, path.end(), [&](const ReadingAlignment::Step& s) {
                return s.beforeCount == 0 && s.readingCount > 0
                    && std::find(leftOut.begin(), leftOut.end(), reading[s.reading].letters) != leftOut.end();
            });
        const bool readOn = readLater
            || std::any_of(path.begin() + static_cast<std::ptrdiff_t>(at) + 1, path.end(),
                [](const ReadingAlignment::Step& s) { return s.beforeCount > 0; });
        together += reading[path[at].reading].letters;
        if (readOn || (contracted && WordForms::shortened(agreed, together)))
            return true;
    }
    return false;
}

// Whether a word is another said again, however misheard by a letter ("meet", "meat").
bool sameWordAgain(const std::u32string& word, const std::u32string& other)
{
    return word == other || (word.size() >= 3 && other.size() >= 3 && WordForms::lettersApart(word, other, 1) <= 1);
}

// Whether a word with an apostrophe, or a piece of one cut off at it, says the two words before
// `end` again as one ("we've" or "we'" after "we have").
bool twoSaidAgain(const std::vector<Heard>& words, std::size_t end, const Heard& word)
{
    if (end < 2 || !word.contracted)
        return false;
    const Heard& first = words[end - 2];
    if (word.shortPiece)
        return word.letters == first.letters;
    return ReadingAlignment::between({&first, &words[end - 1]}, {word}) == ReadingAlignment::Relation::contraction;
}

// A word the reading before read twice in a row at the start of its guess ("the the") that this
// reading reads once, first of all it reads there: read as the first of the two left out. Which
// of the two a reading left out its times can't tell, and the first may be its opening, left out
// by two passes in a row: so it is kept for the readings after, where a slip amid would be gone.
void leaveOutTheFirstOfTwo(std::vector<ReadingAlignment::Step>& path,
    const std::vector<const LiveTextTracker::Heard*>& before,
    std::size_t settledCount)
{
    const auto first = std::find_if(path.begin(), path.end(),
        [](const ReadingAlignment::Step& s) { return s.beforeCount > 0 && s.readingCount > 0; });
    if (first == path.end() || first + 1 == path.end() || first->before != settledCount || first->beforeCount != 1
        || first->readingCount != 1 || first->relation != ReadingAlignment::Relation::same)
        return;
    ReadingAlignment::Step& next = *(first + 1);
    if (next.beforeCount != 1 || next.readingCount != 0 || next.before != first->before + 1
        || before[next.before]->letters != before[first->before]->letters)
        return;
    const ReadingAlignment::Step read = *first;
    *first = {read.before, 1, read.reading, 0, ReadingAlignment::Relation::none};
    next = {read.before + 1, 1, read.reading, 1, read.relation};
}

} // namespace

LiveTextTracker::Update LiveTextTracker::next(const std::vector<Word>& reading, double heardTo)
{
    std::vector<Heard> words = ReadingWords::heard(reading);
    // The previous reading as far as it is known: the settled words kept, then the guess.
    std::vector<const Heard*> before;
    for (const Heard& word : m_settled)
        before.push_back(&word);
    for (const Heard& word : m_guess)
        before.push_back(&word);
    const ReadingAlignment alignment(before, m_settled.size(), words, m_dropped);
    std::vector<ReadingAlignment::Step> path = alignment.path();
    leaveOutTheFirstOfTwo(path, before, m_settled.size());
    // This reading's words that the reading before read too, however written, and those after all
    // it read.
    for (const ReadingAlignment::Step& s : path) {
        if (s.beforeCount == 0 && s.before == before.size())
            words[s.reading].newest = true;
        if (s.beforeCount == 0 || s.readingCount == 0 || s.before < m_settled.size())
            continue;
        int reads = 0;
        bool unheard = false;
        bool cut = false; // a piece of it cut off at the edge of the audio the reading before heard
        bool piece = false; // and only a letter of it
        for (std::size_t i = s.before; i < s.before + s.beforeCount; ++i) {
            reads = std::max(reads, before[i]->missed == 0 ? before[i]->reads : 0);
            unheard = unheard || before[i]->unheard;
            cut = cut || before[i]->cut;
            piece = piece || before[i]->shortPiece;
        }
        for (std::size_t i = s.reading; i < s.reading + s.readingCount; ++i) {
            words[i].reads = reads + 1;
            words[i].unheard = unheard;
            words[i].readAlike = s.relation == ReadingAlignment::Relation::same
                || (s.relation == ReadingAlignment::Relation::prefix && cut);
            words[i].readWhole = s.relation == ReadingAlignment::Relation::same || (words[i].readAlike && !piece);
        }
    }
    // Before anything settled, or where the settled words are all the window's and this reading
    // reads none of them, words read before all that the reading before read, which heard that
    // audio too: a phrase read into silence by a pass or three ("Thank you for watching."), or
    // words one pass left out, waiting for more readings.
    const bool readsNoSettled = std::none_of(path.begin(), path.end(), [&](const ReadingAlignment::Step& s) {
        return s.before < m_settled.size() && s.beforeCount > 0 && s.readingCount > 0
            && (s.relation == ReadingAlignment::Relation::same || s.relation == ReadingAlignment::Relation::contraction
                || s.relation == ReadingAlignment::Relation::soundsAlike);
    });
    if (m_dropped == 0 && readsNoSettled) {
        const auto matched = std::find_if(path.begin(), path.end(), [&](const ReadingAlignment::Step& s) {
            return s.readingCount > 0 && s.before >= m_settled.size()
                && s.relation != ReadingAlignment::Relation::otherwise
                && std::any_of(before.begin() + static_cast<std::ptrdiff_t>(s.before),
                    before.begin() + static_cast<std::ptrdiff_t>(s.before + s.beforeCount),
                    [](const Heard* word) { return word->missed == 0; });
        });
        for (auto s = path.begin(); matched != path.end() && s != matched; ++s) {
            for (std::size_t i = s->reading; i < s->reading + s->readingCount; ++i) {
                words[i].unheard = true;
                // Not the word it was lined up with, one misheard ("Thanks" over "thing").
                if (s->relation == ReadingAlignment::Relation::otherwise)
                    words[i].reads = 1;
            }
        }
    }
    // This reading's words added where it leaves out a guessed word the reading before read, right
    // before or after them (misheard, "bright" for "to"): what it read there.
    for (std::size_t at = 0; at + 1 < path.size(); ++at) {
        const ReadingAlignment::Step& s = path[at];
        const ReadingAlignment::Step& other = path[at + 1];
        if (s.before < m_settled.size() || s.beforeCount + s.readingCount != 1)
            continue;
        const ReadingAlignment::Step& leftOut = s.beforeCount == 1 ? s : other;
        const ReadingAlignment::Step& added = s.beforeCount == 1 ? other : s;
        if (leftOut.beforeCount == 1 && leftOut.readingCount == 0 && added.beforeCount == 0 && added.readingCount == 1
            && before[leftOut.before]->missed == 0)
            words[added.reading].was = before[leftOut.before]->word;
    }
    // This reading's words that the reading before read otherwise, whole: not a piece cut off at
    // the edge of its audio.
    for (const ReadingAlignment::Step& s : path) {
        if (s.beforeCount == 0 || s.readingCount == 0 || s.before < m_settled.size()
            || s.relation == ReadingAlignment::Relation::same)
            continue;
        bool whole = true;
        for (std::size_t i = s.before; i < s.before + s.beforeCount; ++i)
            whole = whole && !before[i]->cut;
        for (std::size_t i = s.reading; i < s.reading + s.readingCount; ++i)
            words[i].readOtherwise = whole;
    }

    // Where the settled words end in this reading: after the last of them it reads, or within
    // a word it reads over the last of them and the first guessed ones.
    const std::size_t settledCount = m_settled.size();
    std::size_t step = 0;
    std::size_t border = 0;
    std::vector<Heard> fresh;
    bool agrees = true; // whether the words from the border on may settle
    std::u32string goesOn; // this reading's word over the last settled word, going on from it
    for (; step < path.size(); ++step) {
        const ReadingAlignment::Step& s = path[step];
        if (s.before >= settledCount)
            break;
        if (s.before + s.beforeCount <= settledCount) {
            // Words this reading adds after the last settled word it reads are new, wherever the
            // settled words it left out would have been.
            if (s.opening || (s.beforeCount > 0 && s.readingCount > 0))
                border = s.reading + s.readingCount;
            fresh.clear();
            agrees = true;
            if (s.split) {
                // "I'm" over a settled "I" where the guess has nothing: its new part waits.
                const Heard& word = words[s.reading];
                fresh.push_back({{ReadingWords::textAfter(word.word.text, word.head), word.word.start, word.word.end,
                                     word.word.timed},
                    word.letters.substr(word.head.size()), true});
                agrees = false;
            } else if (s.before + s.beforeCount == settledCount && s.readingCount == 1
                && s.relation != ReadingAlignment::Relation::same) {
                // A number said again, or going on, read as one over the last settled number:
                // its words after that number are new, and wait.
                if (const auto rest
                    = ReadingWords::numberAfter(words[s.reading], ReadingWords::numberOf(m_settled, s.before))) {
                    fresh.push_back(*rest);
                    agrees = false;
                } else if (s.beforeCount == 1 && words[s.reading].letters.size() > m_settled[s.before].letters.size()) {
                    // The last settled word going on ("gotta" over a settled "got", "okay" over
                    // "OK", "doesn't" over "does", "all-day" over "all"), or read as a longer word
                    // ("wanna" over "want"): what it adds may be a word the settled ones lack, so
                    // the words after it wait for the next reading to read it so too; the rest of
                    // a word said otherwise, contracted, joined by a hyphen or going on ("mail" of
                    // "email" over "e") shows with them (not that of initials spelled out, "ay", nor
                    // of a number that merely begins alike, "forty" over "for").
                    const Heard& word = words[s.reading];
                    const std::u32string& head = m_settled[s.before].letters;
                    if (word.letters.starts_with(head)) {
                        std::string rest = ReadingWords::textAfter(word.word.text, head);
                        const bool hyphened = rest.starts_with('-');
                        if (hyphened)
                            rest.erase(0, 1);
                        if (s.relation != ReadingAlignment::Relation::prefix || word.contracted || hyphened
                            || (word.number.empty() && !initials(m_settled[s.before].word.text))) {
                            fresh.push_back({{rest, word.word.start, word.word.end, word.word.timed},
                                word.letters.substr(head.size())});
                        }
                    } else if (const std::optional<Heard> was = readBeforeASlip(path, step, m_settled, m_guess, word)) {
                        // "wanna" over a settled "want" where the reading before misheard the "to"
                        // after it ("ocean") and this reading leaves that out: the "to" read
                        // before stands for its new part again.
                        fresh.push_back(*was);
                    }
                    agrees = agrees && word.letters == m_goesOn;
                    goesOn = word.letters;
                }
            }
            continue;
        }
        fresh = overBorder(words[s.reading], m_settled, s.before, m_guess, s.before + s.beforeCount - settledCount,
            s.relation, s.aroundKept, agrees);
        agrees = agrees && !possiblyCut(words, s.reading, heardTo);
        border = s.reading + 1;
        ++step;
        break;
    }
    std::size_t agreed = agrees ? fresh.size() : 0;
    std::copy(words.begin() + static_cast<std::ptrdiff_t>(border), words.end(), std::back_inserter(fresh));

    // A reading that begins with the last settled word where the guess begins with it again (a
    // word said twice), however misheard by a letter ("meet", "meat"), may be reading the guessed
    // one, its opening left out.
    const auto saidAgain = [&](const ReadingAlignment::Step& s) {
        return s.reading == 0 && s.beforeCount == 1 && s.before + 1 == settledCount && !m_guess.empty()
            && sameWordAgain(m_guess.front().letters, m_settled.back().letters);
    };
    // Guessed words this reading leaves out between the settled words it reads and the words after
    // them are read as nothing there; where it reads none of the settled words (its opening left
    // out), they may lie before all it read.
    // Read as such, not merely lined up with words misheard or left out by the reading before.
    const bool readsSettled = std::any_of(path.begin(), path.end(), [&](const ReadingAlignment::Step& s) {
        return s.before < settledCount && s.beforeCount > 0 && s.readingCount > 0 && !saidAgain(s)
            && (s.relation == ReadingAlignment::Relation::same || s.relation == ReadingAlignment::Relation::contraction
                || s.relation == ReadingAlignment::Relation::soundsAlike);
    });
    std::vector<Heard> missed = leftOut(path, step, settledCount, m_guess);
    // (A guessed word that stood for the new part of a word read over the settled border, "to" of
    // "gonna" over a settled "going", was read by two readings: as itself, then in that word; not
    // where this reading reads it after all, among its first words, a word lined up over the border
    // by mistake, "wait" of "Can't" over "cannot" "wait" where "can not we wait" was said; a "to"
    // further on, "send it back to", is another.)
    if (readsSettled) {
        const auto first = fresh.begin() + std::min<std::ptrdiff_t>(firstWords, fresh.size());
        std::erase_if(missed, [&](const Heard& word) {
            return word.reads < 2 && (word.readAs.empty() || std::any_of(fresh.begin(), first, [&](const Heard& other) {
                return other.letters == word.letters;
            }));
        });
    }
    // Words the reading before left out right after those that settled with it are guessed again
    // where this reading leaves out the last settled word too, its opening: else two passes in a
    // row would lack them, one by a slip.
    bool opening = false;
    for (const ReadingAlignment::Step& s : path) {
        if (settledCount > 0 && s.before < settledCount && settledCount <= s.before + s.beforeCount)
            opening = s.readingCount == 0;
    }
    if (opening) {
        std::vector<Heard> again;
        for (const Heard& word : m_leftAfter) {
            // Read here: more often among this reading's first words than among the guessed words
            // the reading before read (one of a word said twice, "sure sure", that both read once
            // is still lacking).
            const auto among = [&](const std::vector<Heard>& words) {
                return std::count_if(words.begin(), words.begin() + std::min<std::ptrdiff_t>(firstWords, words.size()),
                    [&](const Heard& other) { return other.letters == word.letters && other.missed == 0; });
            };
            const bool readHere = among(fresh) > among(m_guess);
            // (One kept guessed already, the second of a word said twice, is guessed as again.)
            const auto kept = std::find_if(missed.begin(), missed.end(), [&](const Heard& other) {
                return other.letters == word.letters && other.word.start == word.word.start;
            });
            if (kept != missed.end())
                kept->missed = word.missed;
            else if (!readHere)
                again.push_back(word);
        }
        missed.insert(missed.begin(), again.begin(), again.end());
    }
    m_leftAfter.clear();
    // A reading that leaves out the last settled word (its opening, say) can't tell which words
    // come right after it: what it reads after waits for one that reads it ("She'll bring"
    // settled, "sixty four" read once and left out once by a slip, then "chairs" read by a pass
    // that heard nothing before it).
    agrees = agrees && missed.empty() && !opening;
    const std::size_t agreedAtBorder = agreed;

    // The words after the settled ones that this reading and the previous one read the same,
    // however cut; they begin right after the settled ones, and a word this reading adds there, a
    // word read otherwise, or one that may be cut off stops them.
    std::size_t lastAgreed = 0; // words of the last stretch that agreed
    for (std::size_t next = border; agrees && step < path.size(); ++step) {
        const ReadingAlignment::Step& s = path[step];
        if (s.beforeCount == 0 || s.readingCount == 0 || s.reading != next
            || s.relation != ReadingAlignment::Relation::same) {
            // A word added amid what both read, or one that reads with the word before it as
            // another ("its is" for "it's"): that word waits, it may be read otherwise.
            const bool amid = lastAgreed > 0 && addsAmid(path, step, words, m_guess, settledCount);
            if (amid)
                agreed -= lastAgreed;
            break;
        }
        bool cut = false;
        for (std::size_t i = s.reading; i < s.reading + s.readingCount; ++i)
            cut = cut || mayGoOn(words, i, heardTo) || (words[i].unheard && words[i].reads < unheardReads);
        // Only what the reading before read agrees: not words only a reading before that read,
        // nor a single letter it heard at the edge, which may begin any word ("a" of "at", where
        // this reading's slip leaves "at" out and reads the "a" after it).
        for (std::size_t i = s.before; i < s.before + s.beforeCount; ++i) {
            const Heard& guessed = m_guess[i - settledCount];
            cut = cut || guessed.missed > 0 || guessed.shortPiece;
        }
        if (cut)
            break;
        agreed += s.readingCount;
        next += s.readingCount;
        lastAgreed = s.readingCount;
    }

    if (agreed > agreedAtBorder) {
        // Not a piece cut off at the edge that this reading reads whole, nor words after all it
        // read unless it heard on past all the reading before heard (a window closing hears less).
        const bool heardPast = heardTo > m_heardTo;
        for (std::size_t at = step; at < path.size() && path[at].readingCount == 0; ++at) {
            const ReadingAlignment::Step& s = path[at];
            const bool readAfter = s.reading < words.size();
            for (std::size_t i = s.before; i < s.before + s.beforeCount; ++i) {
                Heard word = m_guess[i - settledCount];
                const bool piece
                    = word.cut && (readAfter ? words[s.reading].letters.starts_with(word.letters) : !heardPast);
                if (!piece && (readAfter || heardPast) && word.missed == 0) {
                    word.missed = 1;
                    // The same word again right after the last that settled ("can't can't" read
                    // once), or the last two said again as one ("we have", then "we've" or a piece
                    // of it cut at its apostrophe): the second of a word said twice, which a slip
                    // of this reading left out, stays guessed, unshown, for the readings after; so
                    // does a word right after them that readings in a row read before this one ("I
                    // have leave": the next reading may read the settled words run together, "I've
                    // leave").
                    if (at == step && i == s.before
                        && (word.reads >= 2 || sameWordAgain(word.letters, fresh[agreed - 1].letters)
                            || twoSaidAgain(fresh, agreed, word)))
                        missed.push_back(word);
                    m_leftAfter.push_back(std::move(word));
                }
            }
        }
    }

    m_goesOn = std::move(goesOn);
    m_heardTo = heardTo;
    Update update;
    update.settled = ReadingWords::joined(fresh, 0, agreed);
    for (std::size_t i = 0; i < agreed; ++i) {
        m_settled.push_back(fresh[i]);
        m_settled.back().readAs.clear();
    }
    if (m_settled.size() > keptWords) {
        const auto kept = m_settled.end() - static_cast<std::ptrdiff_t>(keptWords);
        for (auto word = m_settled.begin(); word != kept; ++word)
            m_dropped += ReadingAlignment::spokenLength(word->letters);
        m_settled.erase(m_settled.begin(), kept);
    }
    for (std::size_t i = agreed; i < fresh.size(); ++i) {
        fresh[i].missed = 0;
        fresh[i].cut = i + 1 == fresh.size() && !words.empty() && possiblyCut(words, words.size() - 1, heardTo);
        // (Where a word lies tells that even without a length of its own.) A piece that ends within
        // a word, at its apostrophe or hyphen ("that'" of "that's"), goes on too.
        const std::string& text = fresh[i].word.text;
        fresh[i].shortPiece = fresh[i].cut
            && ((fresh[i].word.end >= heardTo - edgeSeconds && fresh[i].letters.size() <= 1) || text.ends_with('\'')
                || text.ends_with("\u2019") || text.ends_with('-'));
    }
    // Words kept unread go after the guessed words that stand for the new part of the reading's
    // word over the settled border ("to" of "wanna" over a settled "want"): they lay after it.
    auto standIns = fresh.begin() + static_cast<std::ptrdiff_t>(agreed);
    while (standIns != fresh.end() && !standIns->readAs.empty())
        ++standIns;
    m_guess.assign(fresh.begin() + static_cast<std::ptrdiff_t>(agreed), standIns);
    m_guess.insert(m_guess.end(), missed.begin(), missed.end());
    m_guess.insert(m_guess.end(), standIns, fresh.end());
    // The guess is this reading's: not the words it left out that the tracker keeps.
    for (const Heard& word : m_guess) {
        if (word.missed == 0)
            update.guess += (update.guess.empty() ? "" : " ") + word.word.text;
    }
    return update;
}

std::string LiveTextTracker::settleAll()
{
    // The latest reading's words: not those it left out.
    std::erase_if(m_guess, [](const Heard& word) { return word.missed > 0; });
    std::string rest = ReadingWords::joined(m_guess, 0, m_guess.size());
    m_guess.clear();
    m_leftAfter.clear();
    m_settled.clear();
    m_dropped = 0;
    m_goesOn.clear();
    m_heardTo = 0;
    return rest;
}

std::u32string LiveTextTracker::letters(std::string_view word)
{
    // Most words are plain ASCII: their letters and digits, lower-cased, without ICU.
    if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::u32string plain;
        for (const char c : word) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                plain += static_cast<char32_t>(c);
            else if (c >= 'A' && c <= 'Z')
                plain += static_cast<char32_t>(c - 'A' + 'a');
        }
        return plain;
    }
    static const Regex others(R"([^\p{L}\p{N}]+)");
    return Text::toCodePoints(Text::caseFolded(others.replaceAll(word, "")));
}

} // namespace tamblor
