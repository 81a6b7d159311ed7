#include "settings/DictationHistoryItem.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

struct OriginalCase {
    std::optional<std::string> heard;
    std::string final;
    std::optional<std::string> expected;
};

TEST(DictationHistoryItem, KeepsOnlyHeardTextThatDiffersInLettersOrDigits)
{
    const OriginalCase cases[] = {
        {std::nullopt, "Hello.", std::nullopt},
        {" \n ", "Hello.", std::nullopt},
        {"hello, world", "Hello World!", std::nullopt}, // case, spacing and punctuation only
        {"  Straße 5 \n", "straße 5", std::nullopt},
        {"  their going  \n", "They're going.", "their going"},
        {"room 101", "room 102", "room 101"},
        {"ÉTÉ", "été", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictationHistoryItem::meaningfulOriginal(c.heard, c.final), c.expected) << c.final;
}

std::vector<std::string> texts(const std::vector<DictationHistoryItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.text);
    return out;
}

TEST(DictationHistoryItem, AddingPutsTheTrimmedTextInFront)
{
    const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> original;
        std::vector<std::string> expected;
        std::optional<std::string> expectedOriginal; // of the front item
    };
    const Case cases[] = {
        {std::nullopt, "heard", {"older"}, std::nullopt},
        {" \n\t", "heard", {"older"}, std::nullopt},
        {"  older \n", "something", {"older"}, std::nullopt}, // the same text twice in a row
        {"New text.", "new text", {"New text.", "older"}, std::nullopt},
        {" They're here. ", "their here", {"They're here.", "older"}, "their here"},
    };
    for (const auto& c : cases) {
        std::vector<DictationHistoryItem> items{{QUuid::createUuid(), "older", now - 60s, std::nullopt}};
        const auto result = DictationHistoryItem::adding(c.text, c.original, items, now);
        EXPECT_EQ(texts(result), c.expected) << c.text.value_or("(none)");
        if (result.size() == 2) {
            EXPECT_EQ(result.front().original, c.expectedOriginal);
            EXPECT_EQ(result.front().date, now);
            EXPECT_NE(result.front().id, result.back().id);
        } else {
            EXPECT_EQ(result, items);
        }
    }
}

TEST(DictationHistoryItem, AnEleventhItemPushesOutTheOldest)
{
    const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
    std::vector<DictationHistoryItem> items;
    for (int i = 1; i <= 11; ++i)
        items = DictationHistoryItem::adding("text " + std::to_string(i), std::nullopt, items, now);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.front().text, "text 11");
    EXPECT_EQ(items.back().text, "text 2");
    // A text seen earlier but not newest is added again.
    items = DictationHistoryItem::adding("text 5", std::nullopt, items, now);
    EXPECT_EQ(items.front().text, "text 5");
    EXPECT_EQ(items.back().text, "text 3");
}

} // namespace
} // namespace tamblor
