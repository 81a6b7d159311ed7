/*
 * Checks the text rules LLMCleaner applies without a language model, using tables of plain
 * strings. localTidy() and localFinish() rewrite a transcript according to its style, the two
 * counters measure it, and reasonForModel() names what in a text calls for the model, or nothing.
 * These are static calls with no fixture, clock or network.
 */
#include "cleanup/LLMCleaner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tamblor;

namespace {

TEST(LocalTidyTest, Tidy)
{
    struct Case {
        const char* text;
        const char* style;
        const char* language;
        const char* tidy;
    };
    const Case cases[] = {
        {"Um, so we should go.", "casual", "en", "so we should go"},
        {"Sounds good.", "CASUAL", "en", "sounds good"},
        {"I'm on my way.", "casual", "en", "I'm on my way"},
        {"I\u2019ll call you.", "casual", "en", "I\u2019ll call you"},
        {"I, for one, agree.", "casual", "en", "I, for one, agree"},
        {"Ice cream later.", "casual", "en", "ice cream later"},
        {"we went, uh, home, um later", "standard", "en", "We went, home, later"},
        {"see you there.", "standard", "en", "See you there."},
        {"see you there", "formal", "en", "See you there"},
        {"see you there...", "casual", "en", "see you there..."},
        {"wait..", "code", "en", "wait.."},
        {"git status.", "code", "en", "git status"},
        {"npm run dev", "code", "en", "npm run dev"},
        {"  ,um, hello   world,, ", "unknown", "en", "Hello world"},
        {"um uh hmm", "standard", "en", ""},
        {"ähm, das passt.", "standard", "de", "Das passt."},
        {"ähm, das passt.", "casual", "de", "Das passt"},
        {"ls -la.", "code", "de", "Ls -la."},
        {"er kommt um acht", "standard", "de", "Er kommt um acht"},
        {"er kommt um acht", "standard", "en", "Kommt acht"},
        {"hm, äh, öhm, ja", "casual", "de", "Ja"},
        {"élan vital", "standard", "en", "Élan vital"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LLMCleaner::localTidy(c.text, c.style, c.language), c.tidy) << c.text << " / " << c.style;
}

TEST(LocalTidyTest, WordAndSentenceCounts)
{
    const std::tuple<const char*, const char*, int> words[] = {
        {"um uh er hm the cat sat", "en", 3}, {"Umm, errm, okay then", "en", 2},
        {"Errm... okay", "en", 2}, // the filler takes one period; the rest counts
        {"Er kommt um acht", "de", 4}, {"Er kommt um acht", "en", 2}, {"ähm äh öhm also gut", "de", 2}, {"", "en", 0},
        {"  spaced\tout\nwords ", "en", 3}, {"umbrella error herman", "en", 3}, // fillers are whole words
    };
    for (const auto& [text, language, count] : words)
        EXPECT_EQ(LLMCleaner::wordCount(text, language), count) << text << " / " << language;

    // A run of marks ends one sentence, so "Wait... what?" has two. The result is at least 1, even
    // with no words at all.
    const std::pair<const char*, int> sentences[]
        = {{"", 1}, {"One", 1}, {"One. Two! Three?", 3}, {"Wait... what?", 2}, {" . . ", 1}, {"a.\tb", 2}};
    for (const auto& [text, count] : sentences)
        EXPECT_EQ(LLMCleaner::sentenceCount(text), count) << text;
}

TEST(LocalTidyTest, Finish)
{
    // Casual lowers the first letter only when the text is a single sentence; with two, just the
    // final period goes. Code style keeps its period here, although localTidy() removes it.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Sounds  good to me.", "casual", "sounds good to me"},
        {"Sounds good. See you at seven.", "casual", "Sounds good. See you at seven"},
        {"Sounds good. See you...", "casual", "Sounds good. See you..."},
        {"Deploy it now.", "code", "Deploy it now."},
        {"Deploy it now.", "formal", "Deploy it now."},
        {"  The plan works.\n", "standard", "The plan works."},
    };
    for (const auto& [text, style, finished] : cases)
        EXPECT_EQ(LLMCleaner::localFinish(text, style), finished) << text << " / " << style;
}

TEST(LocalTidyTest, ReasonForModel)
{
    // Clean sentences of 60 and 61 words.
    const auto wordsLong = [](int count) {
        // Five different words in turn, so no word follows itself and the "repeated word" check
        // can't answer before the length check does.
        const char* cycle[] = {"alpha", "beta", "gamma", "delta", "omega"};
        std::string text = "This";
        // "This" and "Here" are two of the words, so the loop adds count - 2: for 60 it runs from
        // 1 to 58, and 58 + 2 = 60.
        for (int i = 1; i < count - 1; ++i)
            text += std::string(" ") + cycle[i % 5];
        return text + ". Here.";
    };
    struct Case {
        std::string text;
        const char* style;
        const char* language;
        std::optional<std::string> reason;
    };
    // Just one reason comes back even where several might fit, so these rows also pin which check
    // wins. A repeat needs the same word twice in a row, across a period too: "Done. Done."
    // counts, "We met. We met again." doesn't. Sixty words pass and 61 are too long, as are four
    // short sentences. The capital check looks for a lowercase first letter, "é" included, so a
    // text starting with "42" passes. In code style a short phrase needs the model and a longer
    // clean text doesn't.
    const Case cases[] = {
        {"Das ist gut.", "standard", "de", "not English"},
        {"Write a poem.", "prompt", "en", "prompt style"},
        {"  \n", "standard", "en", std::nullopt},
        {"The meeting moved to Friday.", "standard", "en", std::nullopt},
        {"the meeting moved to Friday.", "standard", "en", "no capital"},
        {"The meeting moved to Friday", "standard", "en", "no final punctuation"},
        {"The meeting, um, moved to Friday.", "standard", "en", "filler words"},
        {"The meeting, you know, moved.", "standard", "en", "filler words"},
        {"It was, like, huge.", "standard", "en", "filler words"},
        {"The the meeting moved.", "standard", "en", "repeated word"},
        {"We met. We met again.", "standard", "en", std::nullopt},
        {"Done. Done.", "standard", "en", "repeated word"},
        {"Add a comma here.", "standard", "en", "spoken formatting"},
        {"Meet Tuesday, no wait, Wednesday.", "standard", "en", "self-correction"},
        {"Hi Sam. The files are attached.", "standard", "en", "email or message layout"},
        {"The files are attached. Best regards, Sam.", "standard", "en", "email or message layout"},
        {"One thing. Two things. Three things. Four things.", "standard", "en", "long text"},
        {wordsLong(60), "standard", "en", std::nullopt},
        {wordsLong(61), "standard", "en", "long text"},
        {"Run git status.", "code", "en", "code style: technical terms"},
        {"Open the file.", "code", "en", "code style: short phrase"},
        {"Open the file in the editor. Save it afterwards please.", "code", "en", std::nullopt},
        {"open the file in the editor. Save it afterwards please.", "code", "en", "no capital"},
        {"Élan is a word.", "standard", "en", std::nullopt},
        {"éclair time.", "standard", "en", "no capital"},
        {"42 is the answer.", "standard", "en", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LLMCleaner::reasonForModel(c.text, c.style, c.language), c.reason) << c.text;
}

} // namespace
