#pragma once

// Whisper's passes over a dictation as a real recogniser makes them, for the live words' property
// test and benchmark. Beside what LiveTextTrackerDictation.h's passes do (words written out or
// contracted, numbers in words or digits, joined or split, the last word cut off at the edge of
// the audio), the times a real recogniser gives: each word's start and end wandering from pass to
// pass, a pass whose times are all early or late, words of no length or sharing one time, passes
// or stretches of one without times; and what a recogniser does once in a while: a word left out,
// misheard or a filler added by one pass, an opening left out by two passes in a row, a language
// switch that starts the live words afresh over everything recorded so far.
// Then the verdict on a tracker's settled words: whether they ever stopped being the start of the
// speech, and whether at the end they hold a word twice, lack one, or say another.
#include "recognition/LiveTextTracker.h"
#include "recognition/LiveTextTrackerDictation.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor::test {

struct PassQuirks {
    double wanderSeconds = 0.1; // each word's start and end move by up to this, either way, a pass
    double shiftSeconds = 0; // every time of a pass moves by up to this, either way
    bool onePassEarly = false; // one pass now and then has every time 0.3 s early
    double zeroLength = 0; // chance that a word's end is its start
    double sharedTime = 0; // chance that a pass puts a run of words at one time
    bool allAtOneTime = false; // every word of every pass at the start of the audio it heard
    double untimed = 0; // chance that a pass, or its last stretch (a segment), has no word times
    // Chance that a pass slips once: a word left out, misheard, or a filler ("hmm", which the
    // speech doesn't have) added. Neither a pass that closes a window nor the pass after a slip
    // slips: what two passes in a row read is what was said.
    double slip = 0;
    // Two passes in a row leave out the first words of the window, once a pass has read them.
    bool openingDroppedTwice = false;
    bool languageSwitch = false; // the speech is German, read as English until the live words restart
};

// Every quirk of a real recogniser but the language switch, at once, at a wander of the word times.
constexpr PassQuirks everyQuirk(double wander = PassQuirks{}.wanderSeconds)
{
    return {.wanderSeconds = wander,
        .shiftSeconds = 0.3,
        .onePassEarly = true,
        .zeroLength = 0.1,
        .sharedTime = 0.2,
        .untimed = 0.1,
        .slip = 0.3,
        .openingDroppedTwice = true};
}

namespace simulation {

struct Unit {
    std::string said;
    std::vector<std::string> otherReadings = {};
};

inline const std::vector<std::vector<Unit>>& englishSentences()
{
    static const std::vector<std::vector<Unit>> sentences = {
        {{"so"}, {"I'm", {"I am", "Im"}}, {"going"}, {"to"}, {"meet"}, {"someone", {"some one"}}, {"at"}, {"the"},
            {"station", {"station,", "Station."}}},
        {{"um"}, {"in"}, {"twenty twenty five", {"2025", "twenty twenty-five"}}, {"we're", {"we are"}}, {"going"},
            {"to"}, {"build", {"built"}}, {"it"}},
        {{"okay", {"OK", "Okay,"}}, {"let's", {"let us"}}, {"see"}, {"what"}, {"happens", {"happens."}}},
        {{"the"}, {"meeting"}, {"is"}, {"at"}, {"three", {"3"}}, {"o'clock", {"o clock", "o'clock."}}, {"today"}},
        {{"uh"}, {"I"}, {"think"}, {"that"}, {"that"}, {"should"}, {"work", {"work."}}},
        {{"please"}, {"send"}, {"the"}, {"report"}, {"to"}, {"Anna"}, {"today", {"today."}}},
        {{"no"}, {"no"}, {"it's", {"it is"}}, {"very"}, {"very"}, {"important", {"important."}}},
        {{"she"}, {"walked"}, {"into", {"in to"}}, {"the"}, {"house"}, {"at"}, {"fifteen", {"15"}}, {"past"},
            {"four", {"4"}}},
        {{"we"}, {"don't", {"do not"}}, {"know"}, {"that"}, {"yet", {"yet."}}},
    };
    return sentences;
}

inline const std::vector<std::vector<Unit>>& germanSentences()
{
    static const std::vector<std::vector<Unit>> sentences = {
        {{"guten"}, {"Morgen"}, {"zusammen", {"zusammen,"}}},
        {{"gibt's", {"gibt es"}}, {"noch"}, {"Kaffee"}, {"oder"}, {"Tee"}},
        {{"wir"}, {"treffen"}, {"uns"}, {"heute"}, {"gegen"}, {"drei", {"3"}}, {"Uhr", {"Uhr."}}},
        {{"das"}, {"ist"}, {"sehr"}, {"sehr"}, {"wichtig", {"wichtig."}}},
    };
    return sentences;
}

// One letter of a word heard otherwise ("now" for "new"), or a letter more.
inline std::string misheard(const std::string& word)
{
    static const std::string vowels = "aeiou";
    for (std::size_t i = 1; i < word.size(); ++i) {
        const auto vowel = vowels.find(word[i]);
        if (vowel != std::string::npos)
            return word.substr(0, i) + vowels[(vowel + 1) % vowels.size()] + word.substr(i + 1);
    }
    return word + "s";
}

} // namespace simulation

// About `seconds` of speech read by a pass every `every` seconds; a pass over `windowSeconds` or
// more closes the window at a pause in its last second. The same seed and quirks give the same
// passes.
inline Dictation
simulatedDictation(double seconds, double every, double windowSeconds, unsigned seed, const PassQuirks& quirks)
{
    using simulation::Unit;
    std::minstd_rand random(seed);
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const auto within = [&](double half) { return std::uniform_real_distribution<double>(-half, half)(random); };
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

    const auto& sentences = quirks.languageSwitch ? simulation::germanSentences() : simulation::englishSentences();
    Dictation dictation;
    for (const auto& sentence : sentences) {
        for (const Unit& unit : sentence) {
            for (const std::string& other : unit.otherReadings)
                dictation.sameSpeech.emplace_back(other, unit.said);
        }
    }
    dictation.sameSpeech.emplace_back("um", "");
    dictation.sameSpeech.emplace_back("uh", "");

    // Each word ~0.1 s plus 0.05 s a letter, 0.06 s apart, 0.6 s between sentences.
    struct Said {
        const Unit* unit;
        double start;
        double end;
    };
    std::vector<Said> speech;
    std::vector<std::pair<double, double>> pauses;
    double at = 0.2;
    while (at < seconds - 2.0) {
        for (const Unit& unit : sentences[below(sentences.size())]) {
            const double length = 0.1 * static_cast<double>(dictationWords(unit.said).size())
                + 0.05 * static_cast<double>(unit.said.size());
            speech.push_back({&unit, at, at + length});
            dictation.speech += (dictation.speech.empty() ? "" : " ") + unit.said;
            at += length + 0.06;
        }
        pauses.emplace_back(at, at + 0.6);
        at += 0.6;
    }
    const double speechEnd = at;

    struct PassPlan {
        std::optional<std::size_t> slipAt; // the unit of the window where the pass slips
        std::size_t droppedOpening = 0; // units left out at the start of the window
        bool foreign = false; // read as the wrong language
        double shift = 0;
    };
    const auto reading = [&](double from, double to, const PassPlan& plan) {
        std::vector<LiveTextTracker::Word> words;
        const auto add = [&](const std::string& word, double start, double end) {
            double placed = std::clamp(start + plan.shift + within(quirks.wanderSeconds), from, to);
            double ends = std::clamp(end + plan.shift + within(quirks.wanderSeconds), placed, to);
            if (chance(quirks.zeroLength))
                ends = placed;
            if (quirks.allAtOneTime)
                placed = ends = from;
            words.push_back({word, placed, ends});
        };
        bool first = true;
        std::size_t unitsInWindow = 0;
        for (const Said& said : speech) {
            if (said.start < from || said.start >= to)
                continue;
            const Unit& unit = *said.unit;
            if (unitsInWindow++ < plan.droppedOpening)
                continue;
            const bool filler = unit.said == "um" || unit.said == "uh";
            if (first && filler && to - from > 2.0 && chance(0.5)) {
                first = false;
                continue; // an opening filler left out
            }
            first = false;
            if (said.end > to) {
                // Cut off at the edge of the audio: a part of its first word, or nothing.
                if (chance(1.0 / 3))
                    break;
                const std::string word = dictationWords(unit.said).front();
                const double heard = (to - said.start) / (said.end - said.start);
                add(word.substr(0, std::max<std::size_t>(1, static_cast<std::size_t>(heard * word.size()))), said.start,
                    to);
                break;
            }
            const std::size_t choice = below(1 + unit.otherReadings.size());
            auto written = dictationWords(choice == 0 ? unit.said : unit.otherReadings[choice - 1]);
            if (plan.foreign) {
                for (std::string& word : written)
                    word = simulation::misheard(word) + "e";
            }
            if (plan.slipAt == unitsInWindow - 1) {
                const std::size_t kind = below(3);
                if (kind == 0)
                    continue; // left out
                if (kind == 1) {
                    std::string& word = written[below(written.size())];
                    word = simulation::misheard(word);
                } else {
                    add("hmm", said.start - 0.05, said.start - 0.01);
                }
            }
            const double each = (said.end - said.start) / static_cast<double>(written.size());
            for (std::size_t w = 0; w < written.size(); ++w)
                add(written[w], said.start + each * static_cast<double>(w), said.start + each * (w + 1.0));
        }
        // A run of words at one time, and a pass or a last segment without times.
        if (words.size() >= 2 && chance(quirks.sharedTime)) {
            const std::size_t start = below(words.size() - 1);
            const std::size_t end = std::min(words.size(), start + 2 + below(3));
            for (std::size_t i = start + 1; i < end; ++i)
                words[i].start = words[i].end = words[start].start;
            words[start].end = words[start].start;
        }
        if (!words.empty() && chance(quirks.untimed)) {
            const std::size_t start = chance(0.5) ? 0 : below(words.size());
            for (std::size_t i = start; i < words.size(); ++i) {
                words[i].timed = false;
                words[i].start = words[i].end = 0;
            }
        }
        return words;
    };

    // The passes left out of the opening twice, and the pass after which the language switches.
    const std::size_t passCount = static_cast<std::size_t>(speechEnd / every);
    // The opening is left out once a pass of the window has read it: what no pass read is not
    // there to keep.
    std::size_t droppingAt = quirks.openingDroppedTwice ? 4 + below(std::max<std::size_t>(1, passCount - 6)) : 0;
    std::size_t passesInWindow = 0;
    const std::size_t switchAt = quirks.languageSwitch ? 2 + below(std::max<std::size_t>(1, passCount / 2)) : 0;
    const std::size_t droppedUnits = 1 + below(3);
    double windowStart = 0;
    std::size_t index = 0;
    bool newRun = false;
    bool slipped = false;
    for (double heardTo = every; heardTo < speechEnd; heardTo += every, ++index) {
        std::optional<double> cut;
        for (const auto& [from, to] : pauses) {
            if (heardTo - windowStart >= windowSeconds && to <= heardTo && to > heardTo - 1.0)
                cut = (from + to) / 2;
        }
        const double end = cut.value_or(heardTo);
        PassPlan plan;
        if (!cut && !slipped && chance(quirks.slip)) {
            std::size_t units = 0;
            for (const Said& said : speech)
                units += said.start >= windowStart && said.end <= end;
            if (units > 0)
                plan.slipAt = below(units);
        }
        slipped = plan.slipAt.has_value();
        plan.shift = within(quirks.shiftSeconds);
        if (quirks.onePassEarly && index % 7 == 3)
            plan.shift = -0.3;
        if (index == droppingAt && passesInWindow < 2)
            ++droppingAt;
        if (quirks.openingDroppedTwice && (index == droppingAt || index == droppingAt + 1) && passesInWindow >= 2
            && !cut)
            plan.droppedOpening = droppedUnits;
        plan.foreign = quirks.languageSwitch && index < switchAt;
        if (quirks.languageSwitch && index == switchAt) {
            // The live words start again in German over everything recorded so far.
            windowStart = 0;
            newRun = true;
            passesInWindow = 0;
        }
        dictation.passes.push_back({end, reading(windowStart, end, plan), cut.has_value(), newRun});
        newRun = false;
        ++passesInWindow;
        if (cut) {
            windowStart = *cut;
            passesInWindow = 0;
        }
    }
    // The recording ends: the last pass hears the rest, and everything it reads settles.
    dictation.passes.push_back({speechEnd, reading(windowStart, speechEnd, PassPlan{}), true, newRun});
    return dictation;
}

// What a tracker made of a dictation's passes.
struct DictationVerdict {
    std::string settled; // the settled words of the last run, as the pill shows them at the end
    bool repeats = false; // a stretch of the speech settled twice
    bool loses = false; // a stretch of the speech never settled
    bool wrong = false; // settled words the speech doesn't have, in place of its own
    // The first pass after which the settled words were not the start of the speech, and why.
    std::optional<std::string> firstFault;
    std::size_t passes = 0;

    bool isRight() const { return !repeats && !loses && !wrong && !firstFault; }
};

// The speech as letters, every other way of writing a stretch of it written as the speech has it:
// two texts say the same speech when their letters are the same, however they cut the words.
class SpokenLetters {
public:
    explicit SpokenLetters(const std::vector<std::pair<std::string, std::string>>& sameSpeech)
    {
        for (const auto& [other, written] : sameSpeech) {
            std::vector<std::u32string> words;
            for (const std::string& word : dictationWords(other))
                words.push_back(letters(word));
            std::u32string writtenLetters;
            for (const std::string& word : dictationWords(written))
                writtenLetters += letters(word);
            m_others[words.front()].emplace_back(std::move(words), std::move(writtenLetters));
        }
    }

    std::u32string of(std::string_view text)
    {
        std::vector<std::u32string> words;
        for (const std::string& word : dictationWords(text)) {
            auto wordLetters = letters(word);
            if (!wordLetters.empty())
                words.push_back(std::move(wordLetters));
        }
        std::u32string result;
        for (std::size_t i = 0; i < words.size();) {
            const auto starting = m_others.find(words[i]);
            const Other* other = nullptr;
            if (starting != m_others.end()) {
                for (const Other& candidate : starting->second) {
                    const auto& otherWords = candidate.first;
                    if (i + otherWords.size() <= words.size()
                        && std::equal(
                            otherWords.begin(), otherWords.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) {
                        other = &candidate;
                        break;
                    }
                }
            }
            if (!other) {
                result += words[i++];
                continue;
            }
            result += other->second;
            i += other->first.size();
        }
        return result;
    }

private:
    std::u32string letters(const std::string& word)
    {
        auto found = m_letters.find(word);
        if (found == m_letters.end())
            found = m_letters.emplace(word, LiveTextTracker::letters(word)).first;
        return found->second;
    }

    // The other ways of writing, by their first word: its words, and the speech's letters.
    using Other = std::pair<std::vector<std::u32string>, std::u32string>;
    std::map<std::u32string, std::vector<Other>> m_others;
    std::map<std::string, std::u32string> m_letters;
};

inline bool isSubsequence(const std::u32string& part, const std::u32string& whole)
{
    std::size_t at = 0;
    for (const char32_t letter : whole) {
        if (at < part.size() && part[at] == letter)
            ++at;
    }
    return at == part.size();
}

// Runs a fresh tracker over the passes as the live analyser does: each pass's settled words are
// added to the pill's, a pass that closes a window settles everything it read, and a new run
// starts the pill's words afresh.
inline DictationVerdict judged(const Dictation& dictation)
{
    SpokenLetters spoken(dictation.sameSpeech);
    const std::u32string speech = spoken.of(dictation.speech);
    DictationVerdict verdict;
    LiveTextTracker tracker;
    const auto add = [&](const std::string& words) {
        if (!words.empty())
            verdict.settled += (verdict.settled.empty() ? "" : " ") + words;
    };
    const auto shown = [](const std::vector<LiveTextTracker::Word>& words) {
        std::string text;
        for (const auto& word : words)
            text += (text.empty() ? "" : " ") + word.text;
        return text;
    };
    bool lastRun = false;
    for (std::size_t i = 0; i < dictation.passes.size(); ++i) {
        const DictationPass& pass = dictation.passes[i];
        if (pass.newRun) {
            tracker = LiveTextTracker();
            verdict.settled.clear();
            verdict.firstFault.reset();
        }
        lastRun = lastRun || pass.newRun
            || std::none_of(dictation.passes.begin() + static_cast<std::ptrdiff_t>(i), dictation.passes.end(),
                [](const DictationPass& later) { return later.newRun; });
        const LiveTextTracker::Update update = tracker.next(pass.reading, pass.heardTo);
        add(update.settled);
        if (pass.closes)
            add(tracker.settleAll());
        ++verdict.passes;
        if (!lastRun || verdict.firstFault || (update.settled.empty() && !pass.closes))
            continue;
        if (!speech.starts_with(spoken.of(verdict.settled))) {
            verdict.firstFault = "after pass " + std::to_string(i + 1) + " (" + shown(pass.reading) + ", heard to "
                + std::to_string(pass.heardTo) + ") the settled words \"" + verdict.settled
                + "\" are not the start of the speech";
        }
    }
    const std::u32string settled = spoken.of(verdict.settled);
    if (settled != speech) {
        if (isSubsequence(speech, settled))
            verdict.repeats = true;
        else if (isSubsequence(settled, speech))
            verdict.loses = true;
        else
            verdict.wrong = true;
    }
    return verdict;
}

} // namespace tamblor::test
