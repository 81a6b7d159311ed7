#pragma once

// The verdict on a tracker's settled words over a dictation's passes: whether they ever stopped
// being the start of the speech, and whether at the end they hold a stretch twice, lack one, or
// say another. Two texts say the same speech when their letters are the same, however they cut the
// words, once every other way of writing a stretch is written as the speech has it.
#include "recognition/LiveTextTracker.h"
#include "recognition/LiveTextTrackerDictation.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor::test {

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
                // The longest that the words go on with: "they will" for "they'll", not "they".
                for (const Other& candidate : starting->second) {
                    const auto& otherWords = candidate.first;
                    if (i + otherWords.size() <= words.size() && (!other || otherWords.size() > other->first.size())
                        && std::equal(
                            otherWords.begin(), otherWords.end(), words.begin() + static_cast<std::ptrdiff_t>(i)))
                        other = &candidate;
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

// The speech stretch by stretch, each in the letters of every way a reading writes it: whether
// settled words are the speech, or its start, however they write and cut each stretch.
class SpokenStretches {
public:
    explicit SpokenStretches(const std::vector<std::vector<std::string>>& stretches)
    {
        for (const auto& ways : stretches) {
            std::vector<std::u32string> letters;
            for (const std::string& way : ways) {
                std::u32string wayLetters;
                for (const std::string& word : dictationWords(way))
                    wayLetters += LiveTextTracker::letters(word);
                if (std::find(letters.begin(), letters.end(), wayLetters) == letters.end())
                    letters.push_back(std::move(wayLetters));
            }
            m_stretches.push_back(std::move(letters));
        }
    }

    // Whether the letters are the start of the speech (`whole`: all of it), a stretch written one
    // way or another, the last one perhaps in part.
    bool reads(const std::u32string& settled, bool whole) const
    {
        std::vector<std::size_t> at = {0};
        for (const auto& ways : m_stretches) {
            std::vector<std::size_t> next;
            for (const std::size_t from : at) {
                if (from == settled.size() && !whole)
                    return true;
                for (const std::u32string& way : ways) {
                    const std::u32string_view rest = std::u32string_view(settled).substr(from);
                    if (!whole && way.starts_with(rest))
                        return true;
                    if (rest.starts_with(way) && std::find(next.begin(), next.end(), from + way.size()) == next.end())
                        next.push_back(from + way.size());
                }
            }
            at = std::move(next);
            if (at.empty())
                return false;
        }
        return std::find(at.begin(), at.end(), settled.size()) != at.end();
    }

private:
    std::vector<std::vector<std::u32string>> m_stretches;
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
    const SpokenStretches stretches(dictation.stretches);
    const auto lettersOf = [](const std::string& text) {
        std::u32string all;
        for (const std::string& word : dictationWords(text))
            all += LiveTextTracker::letters(word);
        return all;
    };
    // Whether the settled words are the start of the speech, or all of it.
    const auto startOfSpeech = [&](const std::string& text, bool whole) {
        if (!dictation.stretches.empty())
            return stretches.reads(lettersOf(text), whole);
        const std::u32string settled = spoken.of(text);
        return whole ? settled == speech : speech.starts_with(settled);
    };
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
        if (!startOfSpeech(verdict.settled, false)) {
            verdict.firstFault = "after pass " + std::to_string(i + 1) + " (" + shown(pass.reading) + ", heard to "
                + std::to_string(pass.heardTo) + ") the settled words \"" + verdict.settled
                + "\" are not the start of the speech";
        }
    }
    const std::u32string settled = spoken.of(verdict.settled);
    if (!startOfSpeech(verdict.settled, true)) {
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
