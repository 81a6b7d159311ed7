/*
 * Turns a compact notation into sentences made of units, each unit holding what was said and the
 * other ways it may be written. A list written by hand and SentenceGenerator both produce text in
 * that notation, and spokenSentence parses both, so the two sources follow the same rules. The
 * generator's constructor narrows the word lists and templates to a seed's share; next() then
 * fills a template's slots, parses the result and sometimes doubles a word. Every draw comes from
 * one random engine, so the order of the draws decides the sentences: adding, dropping or moving
 * one changes what a seed gives.
 */
#pragma once

// Sentences for the live words' simulated passes: per seed a vocabulary and a few sentence
// templates (contractions, words written joined or apart, numbers in words and in digits, fillers,
// words said twice, names and titles), and a held-out list written once, that no rule of the
// tracker was made to fit.
// A sentence is written in a small notation: units apart by spaces; "[a|b|c]" a unit said as "a"
// that a recogniser may also write "b" or "c" (spaces allowed inside); "~um" a filler the
// recogniser may leave out.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor::test {

// A stretch of speech and the ways a recogniser writes it.
struct SpokenUnit {
    // The reference wording: simulatedDictation joins these into the dictation's speech and maps
    // the other readings back to them.
    std::string said;
    // Each one replaces the whole unit, not a single word of it, so "twenty five" and "25" belong
    // to one unit. The simulation draws evenly among these and the said form, so a form listed
    // twice would be read more often.
    std::vector<std::string> otherReadings = {};
    bool filler = false; // a recogniser may leave it out, and the speech is the same without it
};
using SpokenSentence = std::vector<SpokenUnit>;

// The units of a sentence in the notation above. The first unit may also be written capitalised
// and the last with a full stop after it, as a recogniser does.
inline SpokenSentence spokenSentence(std::string_view notation)
{
    // Walks the notation once from left to right, with `at` always past what has been consumed.
    // Brackets are tested before words because a bracketed unit may contain spaces, which would
    // otherwise end it.
    SpokenSentence sentence;
    std::size_t at = 0;
    while (at < notation.size()) {
        // Runs of spaces count as one and spaces at either end are ignored.
        // SentenceGenerator::next relies on this when it leaves out an optional slot but keeps the
        // spaces around it.
        if (notation[at] == ' ') {
            ++at;
            continue;
        }
        SpokenUnit unit;
        if (notation[at] == '[') {
            // Every '[' needs its ']': the positions below are computed from it without a check
            // for a missing one.
            const std::size_t close = notation.find(']', at);
            std::string_view inside = notation.substr(at + 1, close - at - 1);
            at = close + 1;
            bool first = true;
            // "[can't|cannot|can not]" gives "can't" as said, then "cannot" and "can not" as other
            // readings. The last form has no bar after it, so the substring runs to the end and
            // the loop stops there.
            while (true) {
                const std::size_t bar = inside.find('|');
                const std::string form(inside.substr(0, bar));
                if (first)
                    unit.said = form;
                else
                    unit.otherReadings.push_back(form);
                first = false;
                if (bar == std::string_view::npos)
                    break;
                inside.remove_prefix(bar + 1);
            }
        } else {
            // The last word has no space after it, so find returns npos and min brings the end
            // back to the length of the notation.
            const std::size_t end = std::min(notation.find(' ', at), notation.size());
            std::string_view word = notation.substr(at, end - at);
            at = end;
            // The mark is looked for only here, on a word outside brackets; inside them a '~'
            // would stay part of the text. It is removed so that "~um" is said as "um".
            if (word.front() == '~') {
                unit.filler = true;
                word.remove_prefix(1);
            }
            unit.said = std::string(word);
        }
        sentence.push_back(std::move(unit));
    }
    // front() and back() need at least one unit, and empty notation gives none. In a sentence of
    // one unit both refer to the same unit, which then gains a capitalised form and one with a
    // full stop, but not both in one form.
    if (!sentence.empty()) {
        SpokenUnit& first = sentence.front();
        if (!first.filler && first.said[0] >= 'a' && first.said[0] <= 'z') {
            std::string capital = first.said;
            capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
            first.otherReadings.push_back(capital);
        }
        SpokenUnit& last = sentence.back();
        if (!last.filler)
            last.otherReadings.push_back(last.said + ".");
    }
    return sentence;
}

// Written once and left as it is: sentences of the same kinds as the generated ones, in words
// of their own, that no rule was made to fit.
inline const std::vector<SpokenSentence>& heldOutSentences()
{
    // Parsed on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<SpokenSentence> sentences = [] {
        const std::vector<std::string_view> notation = {
            "~um [we'll|we will] call Lucia at [nine forty five|9:45|9.45] tonight",
            "[I've|I have] never seen [Mr.|mister|Mr] [D'Angelo|DAngelo|D'Angelo,] so angry",
            "[they're|they are] [going to|gonna] paint the [hallway|hall way] green",
            "the bus leaves at [six fifteen|6:15|6.15] from platform [eleven|11]",
            "~uh it [wasn't|was not] Bernard it was Okafor",
            "we moved to Porto in [nineteen ninety eight|1998|nineteen ninety-eight]",
            "[she'll|she will] bring [sixty four|64|sixty-four] chairs",
            "no no [that's|that is] not what I meant",
            "[can't|cannot|can not] we wait until March [twelfth|12th|12]",
            "[somebody|some body] left the door open again",
            "[hasn't|has not] [doctor|Dr.|Dr] Yamamoto called back yet",
            "[let me|lemme] check the [thirty|30] invoices first",
            "the the meeting moved to [two thirty|2:30|2.30]",
            "[we've|we have] got [one hundred and twenty|120|one hundred twenty] guests",
            "~er Ingrid wants to rent a boat in [twenty thirty|2030]",
            "[you'd|you would] better hurry up",
            "[okay|OK|ok] so the total is [eighteen|18] euros",
            "[I'm|I am] sure sure Hamid knows",
            "[they'll|they will] land at noon on Sunday",
            "[want to|wanna] grab lunch with Freya tomorrow",
            "the ferry takes [forty|40] minutes",
            "[aren't|are not] you coming to [Siobhan's|Siobhans] party",
            "[he'd|he would] rather stay home [all day|all-day]",
            "[it's|it is] [twenty|20] past [eight|8] [already|all ready]",
            "[nobody|no body] [knew|new] the [password|pass word]",
            "~ah [there's|there is] a [two|2] hour delay on line [seven|7]",
        };
        std::vector<SpokenSentence> all;
        for (const std::string_view sentence : notation)
            all.push_back(spokenSentence(sentence));
        return all;
    }();
    return sentences;
}

namespace sentences {

// The words of a number from 0 to 99, one or two of them: 7 gives "seven", 40 gives "forty", 25
// gives "twenty" and "five". They come apart so that callers can join them with a space or a
// hyphen. The value indexes the tables directly, so it must stay in that range.
inline std::vector<std::string> numberWordsBelowHundred(int value)
{
    static const char* const ones[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
        "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    // The first two entries only keep the index equal to the tens digit; values below twenty have
    // returned before the table is read.
    static const char* const tens[]
        = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    if (value < 20)
        return {ones[value]};
    if (value % 10 == 0)
        return {tens[value / 10]};
    return {tens[value / 10], ones[value % 10]};
}

// The separator goes in only once there is text before it, so one word comes back unchanged and no
// words give an empty string.
inline std::string joinedWords(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

} // namespace sentences

// A seed's sentences: each template's slots filled from the seed's share of every word list.
class SentenceGenerator {
public:
    // Multiplying spreads neighbouring seeds apart, and unsigned arithmetic wraps by definition:
    // with 32 bits, seed 1 starts the engine from 2654435778 and seed 2 from 1013904243. A seed
    // gives the same sentences again with the same standard library; std::shuffle and the
    // distributions may draw differently in another.
    explicit SentenceGenerator(unsigned seed)
        : m_random(seed * 2654435761U + 17)
    {
        for (const auto& [name, words] : wordLists()) {
            // A copy, because the lists are shared by all generators and must keep their order for
            // the next seed.
            std::vector<std::string_view> chosen(words.begin(), words.end());
            std::shuffle(chosen.begin(), chosen.end(), m_random);
            // Half of the list, rounded up, but at least two words: the 13 openers leave 7, the 2
            // titles both stay. Each list needs two entries or more, or resize would add empty
            // ones. The lists of number kinds are halved too, so a seed knows only two of the four
            // ways to give a time.
            chosen.resize(std::max<std::size_t>(2, (chosen.size() + 1) / 2));
            m_vocabulary.emplace_back(name, std::move(chosen));
        }
        std::vector<std::string_view> templates = allTemplates();
        std::shuffle(templates.begin(), templates.end(), m_random);
        // There must be at least six templates, since resize would fill up a shorter list with
        // empty patterns.
        templates.resize(6);
        m_templates = std::move(templates);
    }

    // Builds the notation by copying the text between the slots and replacing each slot, then
    // parses it as a whole. Slots therefore can't be nested, and a slot's text may hold several
    // units, as "[kind of|kinda] late" does.
    SpokenSentence next()
    {
        const std::string_view pattern = m_templates[below(m_templates.size())];
        std::string notation;
        std::size_t at = 0;
        while (at < pattern.size()) {
            const std::size_t open = pattern.find('{', at);
            if (open == std::string_view::npos) {
                notation += pattern.substr(at);
                break;
            }
            notation += pattern.substr(at, open - at);
            const std::size_t close = pattern.find('}', open);
            std::string_view slot = pattern.substr(open + 1, close - open - 1);
            at = close + 1;
            // A slot ending in '?' is left out half of the time. The mark has to go before the
            // name is looked up, because the word lists are named without it.
            const bool optional = slot.back() == '?';
            if (optional)
                slot.remove_suffix(1);
            if (optional && chance(0.5))
                continue;
            notation += filled(slot);
        }
        SpokenSentence sentence = spokenSentence(notation);
        // Now and then a word said twice ("very very", "the the"), or two.
        if (sentence.size() >= 3 && chance(0.2)) {
            // Stopping one short of the last unit leaves room for a length of two: with 5 units,
            // `from` is 0 to 3 and from + length is at most 5.
            const std::size_t from = below(sentence.size() - 1);
            const std::size_t length = chance(0.25) ? 2 : 1;
            // A stretch with a filler in it is left as it is, so the sentence then stays without a
            // repeat.
            if (std::none_of(sentence.begin() + static_cast<std::ptrdiff_t>(from),
                    sentence.begin() + static_cast<std::ptrdiff_t>(from + length),
                    [](const SpokenUnit& unit) { return unit.filler; })) {
                // A separate copy, since a vector can't insert a range of its own elements. The
                // copied units keep all their readings, so the two may be written differently in
                // one pass, such as "going to gonna".
                SpokenSentence again(sentence.begin() + static_cast<std::ptrdiff_t>(from),
                    sentence.begin() + static_cast<std::ptrdiff_t>(from + length));
                sentence.insert(
                    sentence.begin() + static_cast<std::ptrdiff_t>(from + length), again.begin(), again.end());
            }
        }
        return sentence;
    }

private:
    using WordList = std::pair<std::string_view, std::vector<std::string_view>>;

    // The names here are what the templates' slots refer to, and the entries are notation, so they
    // may carry brackets, '~' or several words. The views point to string literals, which is why a
    // generator can keep them without owning the text.
    static const std::vector<WordList>& wordLists()
    {
        static const std::vector<WordList> lists = {
            {"opener",
                {"so", "[okay|OK|ok|Okay,]", "well", "now", "and", "but", "then", "also", "right", "yes",
                    "[all right|alright]", "anyway", "no"}},
            {"filler", {"~um", "~uh", "~er", "~ah"}},
            {"subjectBe",
                {"[I'm|I am|Im]", "[we're|we are]", "[you're|you are]", "[they're|they are]", "[it's|it is|its]",
                    "[that's|that is]", "[he's|he is]", "[she's|she is]", "[there's|there is]"}},
            {"subjectWill",
                {"[I'll|I will]", "[we'll|we will]", "[you'll|you will]", "[they'll|they will]", "[she'll|she will]",
                    "[I've|I have]", "[we've|we have]", "[I'd|I would]"}},
            {"subject", {"I", "we", "you", "they", "she", "he", "my team", "the client", "our group"}},
            {"negation",
                {"[don't|do not]", "[can't|cannot|can not]", "[won't|will not]", "[didn't|did not]",
                    "[doesn't|does not]", "[shouldn't|should not]", "[couldn't|could not]", "[wasn't|was not]"}},
            {"intent", {"[going to|gonna]", "[want to|wanna]", "[got to|gotta]", "have to", "need to"}},
            {"verb",
                {"[meet|meat]", "call", "send", "build", "finish", "check", "move", "book", "write", "read", "fix",
                    "visit", "bring", "plan", "review", "change", "print", "share", "test", "ask", "leave", "start",
                    "[wait|weight]"}},
            {"det", {"the", "a", "my", "our", "this", "that", "your", "their", "some", "every"}},
            {"adj",
                {"new", "old", "big", "small", "quick", "long", "early", "late", "important", "simple", "final",
                    "[kind of|kinda] late"}},
            {"noun",
                {"report", "meeting", "station", "house", "car", "office", "letter", "train", "project", "budget",
                    "window", "garden", "kitchen", "ticket", "plan", "table", "phone", "invoice", "schedule", "draft",
                    "file"}},
            {"prep", {"at", "in", "on", "by", "to", "for", "after", "before", "with", "from", "around", "until"}},
            {"adverb",
                {"today", "tomorrow", "tonight", "yet", "again", "soon", "later", "[maybe|may be]", "[anyway|any way]",
                    "really", "now", "there", "[here|hear]", "[outside|out side]", "[upstairs|up stairs]",
                    "[this afternoon|this after noon]", "[somewhere|some where]", "[all together|altogether]"}},
            {"joined",
                {"[someone|some one]", "[into|in to]", "[anyone|any one]", "[everyone|every one]", "[website|web site]",
                    "[weekend|week end]", "[email|e-mail|e mail]", "[online|on line]", "[everything|every thing]",
                    "[anything|any thing]", "[birthday|birth day]", "[whatever|what ever]", "[half-time|half time]"}},
            {"name",
                {"Anna", "Maria", "Tom", "Peter", "Sarah", "Chen", "[O'Brien|OBrien|O'Brian]", "Kowalski",
                    "[Jean-Luc|Jean Luc]", "[McKenzie|Mckenzie]", "Nguyen", "Priya", "Hannah", "Oliver"}},
            {"title", {"[mister|Mr.|Mr]", "[doctor|Dr.|Dr]"}},
            {"owner",
                {"[Anna's|Annas]", "[Peter's|Peters]", "[Sarah's|Sarahs]", "[Tom's|Toms]", "[O'Neill's|ONeills]",
                    "[my brother's|my brothers]"}},
            // Numbers are made from their value (below): these only choose the kinds.
            {"time", {"clock", "minutes", "past", "noon"}},
            {"count", {"small", "tens", "hundreds"}},
            {"year", {"nineteen", "twenty", "thousand"}},
            {"date", {"ordinal", "day"}},
        };
        return lists;
    }

    // A slot name must match a word list exactly: for an unknown one pick returns an empty string
    // and the slot silently disappears from the sentence.
    static std::vector<std::string_view> allTemplates()
    {
        return {
            "{opener?} {filler?} {subjectBe} {intent} {verb} {name} {prep} {time} {adverb?}",
            "{opener?} please {verb} {det} {noun} to {title?} {name} {adverb?}",
            "{filler?} in {year} {subjectBe} {intent} {verb} {det} {adj?} {noun}",
            "{subject} {negation} {verb} {det} {noun} {adverb?}",
            "{opener?} {subjectWill} {verb} {joined} {prep} {det} {noun}",
            "{det} {noun} is {prep} {time} {adverb?}",
            "{subject} need {count} {noun} {prep} {name}",
            "{opener?} {filler?} {subjectWill} {verb} {title?} {name} on {date}",
            "{name} {negation} {verb} {det} {adj?} {noun} {adverb?}",
            "{joined} {verb} {det} {noun} {prep} {time}",
            "{opener?} {subject} {intent} {verb} {det} {noun} in {year}",
            "{filler?} {subjectBe} {prep} {det} {noun} {prep} {time}",
            "{opener?} {subjectBe} very very {adj}",
            "{subject} {verb} {count} {noun} {filler?} {prep} {title} {name}",
            "{opener?} {subjectWill} {verb} {owner} {noun} {adverb?}",
            "{owner} {noun} is {adverb} {adverb?}",
        };
    }

    // The draw is at least 0 and below 1, so a chance of 0 never comes true and a chance of 1
    // does.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    // From 0 to n - 1; n must not be 0, as it is the divisor.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_random() % n); }

    // Searches the seed's reduced vocabulary, not the full lists, so a word dropped by the
    // constructor never comes up in this generator.
    std::string pick(std::string_view list)
    {
        for (const auto& [name, words] : m_vocabulary) {
            if (name == list)
                return std::string(words[below(words.size())]);
        }
        return {};
    }

    // A number's words, also joined by a hyphen, and its digits.
    static std::string number(int value, const std::string& digits)
    {
        // 25 becomes "[twenty five|25|twenty-five]", while 40 and 7 are one word with nothing to
        // hyphenate and become "[forty|40]" and "[seven|7]".
        const auto words = sentences::numberWordsBelowHundred(value);
        std::string unit = "[" + sentences::joinedWords(words, " ") + "|" + digits;
        if (words.size() == 2)
            unit += "|" + sentences::joinedWords(words, "-");
        return unit + "]";
    }

    // Returns notation for one slot. For most slots the picked entry is already the text; for
    // time, count, year and date it only names a kind, and the value is drawn here so that its
    // words and its digits always agree.
    std::string filled(std::string_view slot)
    {
        using sentences::joinedWords;
        using sentences::numberWordsBelowHundred;
        const std::string kind = pick(slot);
        if (slot == "time") {
            // Drawn before the kind is looked at, so "noon" uses up a draw as well; moving this
            // below that case would change the sentences after it for the same seed.
            const int hour = 1 + static_cast<int>(below(12));
            const std::string hourWords = joinedWords(numberWordsBelowHundred(hour), " ");
            if (kind == "clock")
                return number(hour, std::to_string(hour)) + " [o'clock|o clock]";
            if (kind == "noon")
                return "noon";
            // Steps of five from 5 to 55; the full hour is left to the "clock" kind.
            const int minutes = 5 * (1 + static_cast<int>(below(11)));
            const std::string minuteWords = joinedWords(numberWordsBelowHundred(minutes), " ");
            if (kind == "past")
                return number(minutes, std::to_string(minutes)) + " past " + number(hour, std::to_string(hour));
            // Of the minutes drawn only 5 needs the zero, and the spoken "oh" goes with it: hour 9
            // gives "[nine oh five|9:05|9.05]", and with 45 minutes "[nine forty five|9:45|9.45]".
            // The whole time is one unit, as its digits can't be matched to single words.
            const std::string padded = (minutes < 10 ? "0" : "") + std::to_string(minutes);
            return "[" + hourWords + " " + (minutes < 10 ? "oh " : "") + minuteWords + "|" + std::to_string(hour) + ":"
                + padded + "|" + std::to_string(hour) + "." + padded + "]";
        }
        if (slot == "count") {
            if (kind == "small") {
                const int value = 2 + static_cast<int>(below(18));
                return number(value, std::to_string(value));
            }
            if (kind == "tens") {
                const int value = 20 + static_cast<int>(below(80));
                return number(value, std::to_string(value));
            }
            const int hundreds = 1 + static_cast<int>(below(9));
            // One of 0, 25, 50 and 75. Three hundreds with 25 give "[three hundred and twenty
            // five|325|three hundred twenty five]"; with 0 there is no "and" part, so that case
            // returns "[three hundred|300]" first.
            const int rest = static_cast<int>(below(4)) * 25;
            const std::string words = joinedWords(numberWordsBelowHundred(hundreds), " ") + " hundred";
            if (rest == 0)
                return "[" + words + "|" + std::to_string(hundreds * 100) + "]";
            const std::string restWords = joinedWords(numberWordsBelowHundred(rest), " ");
            return "[" + words + " and " + restWords + "|" + std::to_string(hundreds * 100 + rest) + "|" + words + " "
                + restWords + "]";
        }
        if (slot == "year") {
            if (kind == "thousand") {
                // 2001 to 2009, said as "two thousand and five". The other kinds start their last
                // two digits at 10 or later, so they never need a spoken zero.
                const int rest = 1 + static_cast<int>(below(9));
                return "[two thousand and " + joinedWords(numberWordsBelowHundred(rest), " ") + "|"
                    + std::to_string(2000 + rest) + "]";
            }
            const int century = kind == "nineteen" ? 19 : 20;
            // 1950 to 1999, or 2010 to 2039.
            const int rest = kind == "nineteen" ? 50 + static_cast<int>(below(50)) : 10 + static_cast<int>(below(30));
            const auto restWords = numberWordsBelowHundred(rest);
            std::string unit = "[" + joinedWords(numberWordsBelowHundred(century), " ") + " "
                + joinedWords(restWords, " ") + "|" + std::to_string(century * 100 + rest);
            // Only the last two digits are hyphenated, after the century's words: 1998 gives
            // "[nineteen ninety eight|1998|nineteen ninety-eight]", while 2012 stops at "[twenty
            // twelve|2012]".
            if (restWords.size() == 2)
                unit += "|" + joinedWords(numberWordsBelowHundred(century), " ") + " " + joinedWords(restWords, "-");
            return unit + "]";
        }
        if (slot == "date") {
            static const char* const months[] = {"January", "March", "May", "June", "October", "December"};
            static const char* const ordinals[][2]
                = {{"first", "1st"}, {"second", "2nd"}, {"third", "3rd"}, {"fifth", "5th"}, {"tenth", "10th"},
                    {"twelfth", "12th"}, {"twentieth", "20th"}, {"twenty first", "21st"}, {"twenty third", "23rd"}};
            const auto& ordinal = ordinals[below(std::size(ordinals))];
            const std::string month = months[below(std::size(months))];
            if (kind == "ordinal")
                return "the [" + std::string(ordinal[0]) + "|" + ordinal[1] + "] of " + month;
            // Cuts the two letters of the ending, "21st" to "21", so every digit form in the table
            // must end in exactly two letters. The bare number is offered only after the month, as
            // in "May [third|3rd|3]"; the other order gives "the [third|3rd] of May".
            const std::string digits(ordinal[1], std::strlen(ordinal[1]) - 2);
            return month + " [" + ordinal[0] + "|" + ordinal[1] + "|" + digits + "]";
        }
        // An ordinary slot: the picked entry goes into the notation as it is, brackets included,
        // and spokenSentence takes it apart later.
        return kind;
    }

    // Shared by the constructor and every later draw, so each call of next() continues where the
    // last one stopped.
    std::minstd_rand m_random;
    // The seed's share of each word list under the list's name, fixed once the constructor is
    // done.
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> m_vocabulary;
    std::vector<std::string_view> m_templates;
};

} // namespace tamblor::test
