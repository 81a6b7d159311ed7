// Fixing a text: finding runs of tokens that sound like a target and replacing them.
#include "text/SoundAlike.h"

#include "support/Text.h"
#include "text/ShapingText.h"
#include "text/SoundAlikeMatching.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace tamblor::SoundAlike {
namespace {

using namespace Matching;

// One usable target entry.
struct Target {
    // Compared byte for byte with a run's joined tokens, and also the exact text written into the
    // output on a match.
    std::string text;
    std::size_t words = 0;
    // Folded once here so that each run tested against this entry reuses the same letters and
    // sound key.
    Folded folded;
    // Keeps the accents that folding removes, so match can tell "jose" from "josé" when the folded
    // letters are equal.
    std::string lower;
};

// The target list prepared for matching: usable entries, most words first, indexed by word count and
// the first character of their sound key (a near miss needs both keys to start alike) and by their
// exact text (an exact occurrence stops the search at a position).
struct PreparedTargets {
    // Both indexes below store positions in this vector, so its order must not change once they
    // are filled.
    std::vector<Target> targets;
    std::map<std::pair<std::size_t, char32_t>, std::vector<std::size_t>> bySound;
    std::unordered_map<std::string, std::vector<std::size_t>> byText;
    std::vector<std::size_t> wordCounts;
    // One more than the largest word count, because a run may hold one token more than its target;
    // match sizes its run cache from it.
    std::size_t longestRun = 0;
};

bool isTargetCharacter(char32_t c)
{
    return Text::isLetter(c) || isMark(c) || Text::isBlank(c) || isWordSign(c);
}

// Entries holding any other kind of character, such as a digit, are dropped, and so are entries of
// fewer than four folded characters. If nothing is left, fix returns its text unchanged.
std::shared_ptr<const PreparedTargets> prepare(const std::vector<std::string>& entries)
{
    auto prepared = std::make_shared<PreparedTargets>();
    auto& targets = prepared->targets;
    for (const auto& entry : entries) {
        const std::string text(Text::trimmedBlanks(entry));
        const auto all = ShapingText::codePoints(text);
        if (!std::all_of(all.begin(), all.end(), [](const auto& c) { return isTargetCharacter(c.value); })) {
            continue;
        }
        Folded folded(foldedLetters(text));
        if (folded.length < 4) {
            continue;
        }
        const std::size_t words = ShapingText::split(text, Text::isWhitespace).size();
        targets.push_back(Target{text, words, std::move(folded), lowerLetters(text)});
    }
    // Entries with more words come first, so a three-word target is tried before a two-word one at
    // the same position. The stable sort keeps the caller's order among equal counts, and it has
    // to run before the loop below records positions.
    std::stable_sort(
        targets.begin(), targets.end(), [](const Target& a, const Target& b) { return a.words > b.words; });
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& target = targets[i];
        prepared->bySound[{target.words, target.folded.keyStart}].push_back(i);
        prepared->byText[target.text].push_back(i);
        auto& counts = prepared->wordCounts;
        if (std::find(counts.begin(), counts.end(), target.words) == counts.end()) {
            counts.push_back(target.words);
        }
        prepared->longestRun = std::max(prepared->longestRun, target.words + 1);
    }
    return prepared;
}

// The dictation core passes the same word list with every dictation: keep the last preparation.
std::shared_ptr<const PreparedTargets> preparedFor(const std::vector<std::string>& entries)
{
    // Each thread has its own cache, so no lock is needed. The whole list is compared, order
    // included, and the returned shared pointer keeps a preparation alive even after the cache
    // moves on to another list.
    thread_local std::vector<std::string> lastEntries;
    thread_local std::shared_ptr<const PreparedTargets> lastPrepared;
    if (!lastPrepared || lastEntries != entries) {
        lastPrepared = prepare(entries);
        lastEntries = entries;
    }
    return lastPrepared;
}

// A run of tokens heard as one phrase.
struct Run {
    // Token texts joined by single spaces, whatever white space stood between them in the text.
    std::string heard;
    Folded folded;
    std::string lower;
    bool punctuationAllowsRun = true;
    bool everyTokenHasTwoLetters = true;
};

// Answers, for one token position at a time, which target should replace the tokens starting
// there. It keeps references to the prepared targets and the word test, so both must outlive it,
// and its run cache is rewritten by each call of match.
class Fixer final {
public:
    Fixer(std::vector<Token> tokens, const PreparedTargets& prepared, const RealWordTest& isRealWord)
        : m_tokens(std::move(tokens))
        , m_prepared(prepared)
        , m_isRealWord(isRealWord)
    {
        // Folding is done once per token because neighbouring positions and both run lengths reuse
        // the same tokens. The length is taken before the folded string is moved away.
        for (const auto& token : m_tokens) {
            std::string folded = foldedLetters(token.text);
            const std::size_t length = characterCount(folded);
            m_tokenLetters.push_back({std::move(folded), lowerLetters(token.text), length});
        }
    }

    const std::vector<Token>& tokens() const { return m_tokens; }

    // The token count and target of a run starting at position, if any.
    std::optional<std::pair<std::size_t, const std::string*>> match(std::size_t position)
    {
        // A blocking token never takes part in a run: it has no letters and both punctuation flags.
        if (m_tokens[position].isBlocking()) {
            return std::nullopt;
        }
        // Clears the runs of the previous position. The vector is not resized again during this
        // call, so the references handed out by runOf stay valid.
        m_runs.assign(m_prepared.longestRun + 1, std::nullopt);
        const auto runOf = [&](std::size_t length) -> const Run& {
            if (!m_runs[length]) {
                m_runs[length].emplace(makeRun(position, length));
            }
            return *m_runs[length];
        };

        // Only targets that could decide this position, in list order: every other one would skip
        // each of its run lengths.
        std::vector<std::size_t> candidates;
        const auto add = [&](const std::vector<std::size_t>& indices) {
            candidates.insert(candidates.end(), indices.begin(), indices.end());
        };
        for (const std::size_t words : m_prepared.wordCounts) {
            // A word may have been heard as two, so a one-word target is looked up with runs of
            // one and of two tokens, such as "cuber netes" for "Kubernetes".
            for (const std::size_t length : {words, words + 1}) {
                if (position + length > m_tokens.size()) {
                    continue;
                }
                const Run& run = runOf(length);
                if (const auto it = m_prepared.byText.find(run.heard); it != m_prepared.byText.end()) {
                    add(it->second);
                }
                if (run.folded.length >= 3) {
                    // The key uses the target's word count, not the run's length, so a two-token
                    // run can still find one-word targets.
                    const auto it = m_prepared.bySound.find({words, run.folded.keyStart});
                    if (it != m_prepared.bySound.end()) {
                        add(it->second);
                    }
                }
            }
        }
        // Candidates were gathered by word count and may repeat. Sorting the positions restores
        // the target order, which decides who wins, and puts duplicates side by side for unique.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

        for (const std::size_t index : candidates) {
            const Target& target = m_prepared.targets[index];
            for (const std::size_t length : {target.words, target.words + 1}) {
                if (position + length > m_tokens.size()) {
                    continue;
                }
                const Run& run = runOf(length);
                // A run with an extra token needs a target of at least six folded characters and
                // two letters in each token. "Kubernetes" has ten and qualifies; a five-letter
                // target is compared with single tokens only.
                if (length == target.words + 1 && (target.folded.length < 6 || !run.everyTokenHasTwoLetters)) {
                    continue;
                }
                if (!run.punctuationAllowsRun) {
                    continue;
                }
                // The text already holds this target, so the whole search ends here and no later
                // candidate can rewrite it.
                if (run.heard == target.text) {
                    return std::nullopt;
                }
                if (!isNearMiss(run.folded, target.folded)) {
                    continue;
                }
                // Equal folded letters with different lower-case letters mean that only accents
                // differ, as in "jose" and "josé", so the word test is not asked. If only capitals
                // differ, the run goes on to that test.
                if (run.folded.letters == target.folded.letters && run.lower != target.lower) {
                    return std::make_pair(length, &target.text);
                }
                // One token that is not a real word is enough to replace the run. If all are real
                // words, the search goes on with the next length or candidate. The test must hold
                // a callable, since an empty std::function throws here.
                for (std::size_t i = position; i < position + length; ++i) {
                    if (!m_isRealWord(m_tokens[i].text)) {
                        return std::make_pair(length, &target.text);
                    }
                }
            }
        }
        return std::nullopt;
    }

private:
    struct Letters {
        std::string folded;
        std::string lower;
        std::size_t foldedLength = 0;
    };

    // The caller must have checked that the run ends within the tokens. Letters are joined without
    // spaces, so "cuber" and "netes" give "cubernetes" and the split itself does not count as a
    // difference.
    Run makeRun(std::size_t position, std::size_t length) const
    {
        std::string heard;
        std::string folded;
        std::string lower;
        bool punctuationAllowsRun = true;
        bool everyTokenHasTwoLetters = true;
        for (std::size_t i = position; i < position + length; ++i) {
            const Token& token = m_tokens[i];
            if (i > position) {
                heard += ' ';
            }
            heard += token.text;
            folded += m_tokenLetters[i].folded;
            lower += m_tokenLetters[i].lower;
            everyTokenHasTwoLetters = everyTokenHasTwoLetters && m_tokenLetters[i].foldedLength >= 2;
            // Punctuation before the first token or after the last lies outside the replaced span
            // and is harmless; any between tokens rules the run out. A single token has no inside,
            // so its flags are ignored.
            if (length > 1) {
                const bool last = i + 1 == position + length;
                punctuationAllowsRun = punctuationAllowsRun && (i == position || !token.leadingPunctuation)
                    && (last || !token.trailingPunctuation);
            }
        }
        return Run{std::move(heard), Folded(std::move(folded)), std::move(lower), punctuationAllowsRun,
            everyTokenHasTwoLetters};
    }

    std::vector<Token> m_tokens;
    const PreparedTargets& m_prepared;
    const RealWordTest& m_isRealWord;
    std::vector<Letters> m_tokenLetters;
    std::vector<std::optional<Run>> m_runs; // the runs at the current position, by token count
};

} // namespace

std::string fix(std::string_view text, const std::vector<std::string>& targets, const RealWordTest& isRealWord)
{
    // This local pointer owns the targets that the fixer refers to and that match returns pointers
    // into, so it must live until the loop ends.
    const auto prepared = preparedFor(targets);
    if (prepared->targets.empty()) {
        return std::string(text);
    }
    Fixer fixer(tokenize(text), *prepared, isRealWord);
    const auto& tokens = fixer.tokens();
    std::string output;
    output.reserve(text.size());
    std::size_t copied = 0;
    // The body advances the index itself, by one token without a match or by the whole run after
    // one, so a replacement is not examined again.
    for (std::size_t i = 0; i < tokens.size();) {
        const auto found = fixer.match(i);
        if (!found) {
            ++i;
            continue;
        }
        const auto [count, target] = *found;
        // Copies everything since the last replacement, including white space and punctuation.
        // With "Use cuber netes." the run's core spans bytes 4 to 15: "Use " is copied,
        // "Kubernetes" is added, and the final "." follows as the tail.
        output.append(text.substr(copied, tokens[i].coreBegin - copied));
        output += *target;
        copied = tokens[i + count - 1].coreEnd;
        i += count;
    }
    output.append(text.substr(copied));
    return output;
}

} // namespace tamblor::SoundAlike
