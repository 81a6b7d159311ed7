#include "settings/DictationHistoryItem.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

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

} // namespace
} // namespace tamblor
