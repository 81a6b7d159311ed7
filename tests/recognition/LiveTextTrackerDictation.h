#pragma once

// A long dictation as whisper's live passes read it, for the live words table and benchmark: one
// pass every so often over the audio heard so far, whose words are written out or contracted,
// numbers in words or digits, joined or split, fillers left out, the last word cut off at the edge
// of the audio or left out, every time placed a little differently; a pass over a long enough
// window closes it at a pause, and the passes after it hear only the later audio.
#include "recognition/LiveTextTracker.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor::test {

struct DictationPass {
    double heardTo = 0; // where the audio the pass heard ends, on the recording's clock
    std::vector<LiveTextTracker::Word> reading;
    bool closes = false; // everything the pass reads settles, and the window moves on
    bool newRun = false; // the live words start afresh with this pass (the language changed)
};

struct Dictation {
    std::string speech; // what was said
    // Other ways of writing a stretch of the speech, and the way the speech writes it ("" for a
    // filler whisper may leave out).
    std::vector<std::pair<std::string, std::string>> sameSpeech;
    // Where known, the speech stretch by stretch, each in every way a reading may write it ("" for
    // a filler it may leave out): the settled words say the speech when they are one of those ways
    // for each stretch in turn.
    std::vector<std::vector<std::string>> stretches;
    std::vector<DictationPass> passes; // the last one hears the end of the speech and closes
};

inline std::vector<std::string> dictationWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(text.find(' ', start), text.size());
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// About `seconds` of speech read by a pass every `every` seconds; a pass over `windowSeconds` or
// more closes the window at a pause in its last second; each word's start and end wander by up to
// `wanderSeconds` from pass to pass. The same seed gives the same passes.
inline Dictation
generatedDictation(double seconds, double every, double windowSeconds, unsigned seed, double wanderSeconds = 0.04)
{
    struct Unit {
        std::string said;
        std::vector<std::string> otherReadings = {};
    };
    const std::vector<std::vector<Unit>> sentences = {
        {{"so"}, {"I'm", {"I am", "Im"}}, {"going"}, {"to"}, {"meet"}, {"someone", {"some one"}}, {"at"}, {"the"},
            {"station", {"station,", "Station."}}},
        {{"um"}, {"in"}, {"twenty twenty five", {"2025", "twenty twenty-five"}}, {"we're", {"we are"}}, {"going"},
            {"to"}, {"build", {"built"}}, {"it"}},
        {{"okay", {"OK", "Okay,"}}, {"let's", {"let us"}}, {"see"}, {"what"}, {"happens", {"happens."}}},
        {{"the"}, {"meeting"}, {"is"}, {"at"}, {"three", {"3"}}, {"o'clock", {"o clock", "o'clock."}}, {"today"}},
        {{"uh"}, {"I"}, {"think"}, {"that"}, {"that"}, {"should"}, {"work", {"work."}}},
    };
    Dictation dictation;
    dictation.sameSpeech = {{"I am", "I'm"}, {"Im", "I'm"}, {"2025", "twenty twenty five"},
        {"twenty twenty-five", "twenty twenty five"}, {"we are", "we're"}, {"OK", "okay"}, {"let us", "let's"},
        {"3", "three"}, {"o clock", "o'clock"}, {"built", "build"}, {"um", ""}, {"uh", ""}};

    // Each word ~0.1 s plus 0.05 s a letter, 0.06 s apart, 0.6 s between sentences.
    struct Said {
        const Unit* unit;
        double start;
        double end;
    };
    std::vector<Said> speech;
    std::vector<std::pair<double, double>> pauses;
    double at = 0.2;
    for (std::size_t n = 0; at < seconds - 2.0; ++n) {
        for (const Unit& unit : sentences[n % sentences.size()]) {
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

    std::minstd_rand random(seed);
    const auto chance = [&](unsigned outOf) { return random() % outOf == 0; };
    const auto wander = [&] { return static_cast<double>(static_cast<int>(random() % 5) - 2) * wanderSeconds / 2; };
    const auto reading = [&](double from, double to) {
        std::vector<LiveTextTracker::Word> words;
        const auto add = [&](const std::string& word, double start, double end) {
            const double placed = std::clamp(start + wander(), from, to);
            words.push_back({word, placed, std::min(to, std::max(placed, end + wander()))});
        };
        bool first = true;
        for (const Said& said : speech) {
            if (said.start < from || said.start >= to)
                continue;
            const Unit& unit = *said.unit;
            const bool filler = unit.said == "um" || unit.said == "uh";
            if (first && filler && to - from > 2.0 && chance(2)) {
                first = false;
                continue; // an opening filler left out
            }
            first = false;
            if (said.end > to) {
                // Cut off at the edge of the audio: a part of its first word, or nothing.
                if (chance(3))
                    break;
                const std::string word = dictationWords(unit.said).front();
                const double heard = (to - said.start) / (said.end - said.start);
                add(word.substr(0, std::max<std::size_t>(1, static_cast<std::size_t>(heard * word.size()))), said.start,
                    to);
                break;
            }
            const std::size_t choice = random() % (1 + unit.otherReadings.size());
            const auto written = dictationWords(choice == 0 ? unit.said : unit.otherReadings[choice - 1]);
            const double each = (said.end - said.start) / static_cast<double>(written.size());
            for (std::size_t w = 0; w < written.size(); ++w)
                add(written[w], said.start + each * static_cast<double>(w), said.start + each * (w + 1.0));
        }
        return words;
    };

    double windowStart = 0;
    for (double heardTo = every; heardTo < speechEnd; heardTo += every) {
        std::optional<double> cut;
        for (const auto& [from, to] : pauses) {
            if (heardTo - windowStart >= windowSeconds && to <= heardTo && to > heardTo - 1.0)
                cut = (from + to) / 2;
        }
        const double end = cut.value_or(heardTo);
        dictation.passes.push_back({end, reading(windowStart, end), cut.has_value()});
        if (cut)
            windowStart = *cut;
    }
    // The recording ends: the last pass hears the rest, and everything it reads settles.
    dictation.passes.push_back({speechEnd, reading(windowStart, speechEnd), true});
    return dictation;
}

} // namespace tamblor::test
