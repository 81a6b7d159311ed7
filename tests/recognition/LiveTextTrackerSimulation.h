#pragma once

// Whisper's passes over a dictation as a real recogniser makes them, for the live words' property
// test and benchmark. Beside what LiveTextTrackerDictation.h's passes do (words written out or
// contracted, numbers in words or digits, joined or split, the last word cut off at the edge of
// the audio), the times a real recogniser gives: each word's start and end wandering from pass to
// pass, a pass whose times are all early or late, words of no length or sharing one time, passes
// or stretches of one without times; and what a recogniser does once in a while: a word left out,
// misheard or a filler added by one pass, an opening left out by two passes in a row, a phrase
// read into the silence before the first words, a language switch that starts the live words
// afresh over everything recorded so far. The speech comes from the seed's generated sentences,
// the held-out ones (LiveTextTrackerSentences.h), or the nine sentences of the first simulation.
#include "recognition/LiveTextTracker.h"
#include "recognition/LiveTextTrackerDictation.h"
#include "recognition/LiveTextTrackerSentences.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <random>
#include <set>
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
    // A slip may also hear a word as another word ("blue" for "so").
    bool slipsToOtherWords = false;
    // Two passes in a row leave out the first words of the window, once a pass has read them.
    bool openingDroppedTwice = false;
    // The recording starts with a second of silence, and this many passes in a row (drawn between
    // the two, per dictation) read a phrase into it before the words after it ("Thank you for
    // watching.", "you"), once two passes read those words; the passes after them read none.
    struct Passes {
        int fewest = 0;
        int most = 0;
    };
    Passes hallucinatedOpening = {};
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
        .slipsToOtherWords = true,
        .openingDroppedTwice = true,
        .hallucinatedOpening = {0, 3}};
}

// Each quirk on its own, and all at once.
struct QuirkKind {
    const char* name;
    PassQuirks quirks; // at the default wander
};

inline const std::vector<QuirkKind>& quirkKinds()
{
    static const std::vector<QuirkKind> kinds = {
        // Words written otherwise from pass to pass ("25", "twenty five"; "gonna", "going to") with
        // nothing else but the word times wandering.
        {"WanderingTimes", {}},
        {"PassesEarlyOrLate", {.shiftSeconds = 0.3}},
        {"OnePassEarly", {.onePassEarly = true}},
        {"WordsOfNoLengthOrSharingOneTime", {.zeroLength = 0.2, .sharedTime = 0.4}},
        {"EveryWordAtOneTime", {.allAtOneTime = true}},
        {"PassesWithoutTimes", {.untimed = 0.3}},
        {"SlipsOfOnePass", {.slip = 0.5, .slipsToOtherWords = true}},
        {"AnOpeningLeftOutTwice", {.openingDroppedTwice = true}},
        {"AHallucinatedOpeningReadByOnePass", {.hallucinatedOpening = {1, 1}}},
        {"AHallucinatedOpeningReadByTwoPasses", {.hallucinatedOpening = {2, 2}}},
        {"AHallucinatedOpeningReadByThreePasses", {.hallucinatedOpening = {3, 3}}},
        {"ALanguageSwitch", {.languageSwitch = true}},
        {"Everything", everyQuirk()},
    };
    return kinds;
}

// What the speech is made of.
enum class Speech {
    generated, // the seed's vocabulary and sentence templates
    heldOut, // the held-out sentences
    nineSentences, // the nine sentences of the first simulation
};

namespace simulation {

inline const std::vector<SpokenSentence>& nineSentences()
{
    static const std::vector<SpokenSentence> sentences = {
        {{"so"}, {"I'm", {"I am", "Im"}}, {"going"}, {"to"}, {"meet"}, {"someone", {"some one"}}, {"at"}, {"the"},
            {"station", {"station,", "Station."}}},
        {{"um", {}, true}, {"in"}, {"twenty twenty five", {"2025", "twenty twenty-five"}}, {"we're", {"we are"}},
            {"going"}, {"to"}, {"build", {"built"}}, {"it"}},
        {{"okay", {"OK", "Okay,"}}, {"let's", {"let us"}}, {"see"}, {"what"}, {"happens", {"happens."}}},
        {{"the"}, {"meeting"}, {"is"}, {"at"}, {"three", {"3"}}, {"o'clock", {"o clock", "o'clock."}}, {"today"}},
        {{"uh", {}, true}, {"I"}, {"think"}, {"that"}, {"that"}, {"should"}, {"work", {"work."}}},
        {{"please"}, {"send"}, {"the"}, {"report"}, {"to"}, {"Anna"}, {"today", {"today."}}},
        {{"no"}, {"no"}, {"it's", {"it is"}}, {"very"}, {"very"}, {"important", {"important."}}},
        {{"she"}, {"walked"}, {"into", {"in to"}}, {"the"}, {"house"}, {"at"}, {"fifteen", {"15"}}, {"past"},
            {"four", {"4"}}},
        {{"we"}, {"don't", {"do not"}}, {"know"}, {"that"}, {"yet", {"yet."}}},
    };
    return sentences;
}

inline const std::vector<SpokenSentence>& germanSentences()
{
    static const std::vector<SpokenSentence> sentences = {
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

// Words a recogniser may hear for another, nothing like it in letters.
inline const std::vector<std::string>& otherWords()
{
    static const std::vector<std::string> words
        = {"blue", "cat", "river", "paper", "hold", "thing", "bright", "ocean", "sung", "middle", "far", "green"};
    return words;
}

// What a recogniser reads into a stretch of silence.
inline const std::vector<std::string>& hallucinations()
{
    static const std::vector<std::string> phrases
        = {"Thank you for watching.", "you", "Thank you.", "Thanks for watching!", "Bye."};
    return phrases;
}

} // namespace simulation

// About `seconds` of speech read by a pass every `every` seconds; a pass over `windowSeconds` or
// more closes the window at a pause in its last second. The same seed, quirks and speech give the
// same passes.
inline Dictation simulatedDictation(double seconds,
    double every,
    double windowSeconds,
    unsigned seed,
    const PassQuirks& quirks,
    Speech source = Speech::generated)
{
    std::minstd_rand random(seed);
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const auto within = [&](double half) { return std::uniform_real_distribution<double>(-half, half)(random); };
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

    // The sentences: drawn from a fixed list, or made by the seed's generator.
    std::deque<SpokenSentence> made;
    std::optional<SentenceGenerator> generator;
    const std::vector<SpokenSentence>* list = nullptr;
    if (quirks.languageSwitch)
        list = &simulation::germanSentences();
    else if (source == Speech::nineSentences)
        list = &simulation::nineSentences();
    else if (source == Speech::heldOut)
        list = &heldOutSentences();
    else
        generator.emplace(seed);
    const auto nextSentence = [&]() -> const SpokenSentence& {
        if (generator)
            return made.emplace_back(generator->next());
        if (source == Speech::heldOut && !quirks.languageSwitch) {
            // Each held-out sentence in turn from one the seed draws, so that every one is said.
            made.emplace_back((*list)[(seed + made.size()) % list->size()]);
            return made.back();
        }
        return (*list)[below(list->size())];
    };

    Dictation dictation;
    std::set<std::pair<std::string, std::string>> sameSpeech;
    const bool hallucinating = quirks.hallucinatedOpening.most > 0;

    // Each word ~0.1 s plus 0.05 s a letter, 0.06 s apart, 0.6 s between sentences.
    struct Said {
        const SpokenUnit* unit;
        double start;
        double end;
    };
    std::vector<Said> speech;
    std::vector<std::pair<double, double>> pauses;
    double at = hallucinating ? 1.0 : 0.2;
    while (at < seconds - 2.0) {
        for (const SpokenUnit& unit : nextSentence()) {
            const double length = 0.1 * static_cast<double>(dictationWords(unit.said).size())
                + 0.05 * static_cast<double>(unit.said.size());
            speech.push_back({&unit, at, at + length});
            dictation.speech += (dictation.speech.empty() ? "" : " ") + unit.said;
            at += length + 0.06;
            for (const std::string& other : unit.otherReadings)
                sameSpeech.emplace(other, unit.said);
            std::vector<std::string> ways = {unit.said};
            ways.insert(ways.end(), unit.otherReadings.begin(), unit.otherReadings.end());
            if (unit.filler) {
                sameSpeech.emplace(unit.said, "");
                ways.emplace_back();
            }
            dictation.stretches.push_back(std::move(ways));
        }
        pauses.emplace_back(at, at + 0.6);
        at += 0.6;
    }
    dictation.sameSpeech.assign(sameSpeech.begin(), sameSpeech.end());
    const double speechEnd = at;

    struct PassPlan {
        std::optional<std::size_t> slipAt; // the unit of the window where the pass slips
        std::size_t droppedOpening = 0; // units left out at the start of the window
        bool foreign = false; // read as the wrong language
        double shift = 0;
        std::optional<std::string> hallucination; // read into the silence before the first words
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
        if (plan.hallucination) {
            // Spread over the silence, as whisper places what it reads into it.
            const auto phrase = dictationWords(*plan.hallucination);
            const double silence = speech.front().start - from;
            const double each = silence / static_cast<double>(phrase.size());
            for (std::size_t w = 0; w < phrase.size(); ++w)
                add(phrase[w], from + each * static_cast<double>(w), from + each * (w + 1.0));
        }
        bool first = true;
        std::size_t unitsInWindow = 0;
        for (const Said& said : speech) {
            if (said.start < from || said.start >= to)
                continue;
            const SpokenUnit& unit = *said.unit;
            if (unitsInWindow++ < plan.droppedOpening)
                continue;
            if (first && unit.filler && to - from > 2.0 && chance(0.5)) {
                first = false;
                continue; // an opening filler left out
            }
            first = false;
            if (said.end > to) {
                // Cut off at the edge of the audio: the words of it heard whole and a part of the
                // next, or nothing. (The first simulation read a part of its first word.)
                if (chance(1.0 / 3))
                    break;
                const auto saidWords = dictationWords(unit.said);
                const std::size_t count = source == Speech::nineSentences ? 1 : saidWords.size();
                const double each = (said.end - said.start) / static_cast<double>(count);
                for (std::size_t w = 0; w < count; ++w) {
                    const double start = said.start + each * static_cast<double>(w);
                    if (start >= to)
                        break;
                    const double heard = std::min(1.0, (to - start) / each);
                    const std::string& word = saidWords[w];
                    add(word.substr(0, std::max<std::size_t>(1, static_cast<std::size_t>(heard * word.size()))), start,
                        std::min(to, start + each));
                    if (heard < 1)
                        break;
                }
                break;
            }
            const std::size_t choice = below(1 + unit.otherReadings.size());
            auto written = dictationWords(choice == 0 ? unit.said : unit.otherReadings[choice - 1]);
            if (plan.foreign) {
                for (std::string& word : written)
                    word = simulation::misheard(word) + "e";
            }
            if (plan.slipAt == unitsInWindow - 1) {
                const std::size_t kind = below(quirks.slipsToOtherWords ? 4 : 3);
                if (kind == 0)
                    continue; // left out
                if (kind == 1) {
                    std::string& word = written[below(written.size())];
                    word = simulation::misheard(word);
                } else if (kind == 2) {
                    add("hmm", said.start - 0.05, said.start - 0.01);
                } else {
                    written[below(written.size())] = simulation::otherWords()[below(simulation::otherWords().size())];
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
    // The phrase read into the opening silence and by how many passes in a row: a phrase read by
    // one pass alone from any of the first four passes; by more, a pass or two after two passes in
    // a row read the first words alike, neither slipping (what settles them), and never with the
    // opening left out.
    std::size_t hallucinationsLeft = 0;
    std::size_t hallucinatingFrom = 0;
    std::string hallucination;
    bool byOnePass = false;
    if (hallucinating) {
        const auto fewest = static_cast<std::size_t>(quirks.hallucinatedOpening.fewest);
        const auto most = static_cast<std::size_t>(quirks.hallucinatedOpening.most);
        hallucinationsLeft = fewest + below(most - fewest + 1);
        byOnePass = hallucinationsLeft == 1;
        hallucinatingFrom = byOnePass ? below(4) : below(3);
        hallucination = simulation::hallucinations()[below(simulation::hallucinations().size())];
    }
    bool hallucinationStarted = false;
    std::u32string lastOpening; // the letters of the first two words of the pass before
    std::optional<std::size_t> openingReadAlike; // the pass after which two read them alike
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
        if (hallucinationsLeft > 0 && windowStart == 0 && !cut) {
            const bool due = hallucinationStarted
                || (byOnePass ? index >= hallucinatingFrom
                              : openingReadAlike && index >= *openingReadAlike + hallucinatingFrom);
            if (due) {
                plan.hallucination = hallucination;
                plan.droppedOpening = 0;
                --hallucinationsLeft;
                hallucinationStarted = true;
            }
        }
        dictation.passes.push_back({end, reading(windowStart, end, plan), cut.has_value(), newRun});
        if (hallucinating && windowStart == 0 && !openingReadAlike) {
            // Its first two words, read whole, well before the end of what it heard.
            const auto& words = dictation.passes.back().reading;
            std::u32string opening;
            if (words.size() >= 3 && (!words[1].timed || words[1].end < end - 0.6) && !plan.slipAt
                && plan.droppedOpening == 0)
                opening = LiveTextTracker::letters(words[0].text) + U' ' + LiveTextTracker::letters(words[1].text);
            if (!opening.empty() && opening == lastOpening)
                openingReadAlike = index + 1;
            lastOpening = opening;
        }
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

} // namespace tamblor::test
