#include "support/Redaction.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamblor;

namespace {

TEST(Redaction, KeyLikeTokensNeverPassThrough)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Incorrect API key provided: sk-proj-AbCdEf1234567890", "Incorrect API key provided: [redacted]"},
        {"gsk_0123456789abcdefXYZ is invalid", "[redacted] is invalid"},
        {"header Authorization: Bearer abc.def-ghi_jkl", "header Authorization: Bearer [redacted]"},
        {R"({"api_key": "0123456789abcdef0123"})", R"({"api_key": "[redacted]"})"},
        {"sk-ant-api03-zzzzzzzzzzzz and sk-or-v1-yyyyyyyyyyyy", "[redacted] and [redacted]"},
        {"Model whisper-large-v3-turbo is busy (task-12)", "Model whisper-large-v3-turbo is busy (task-12)"},
        {"risk-assessment desk-top", "risk-assessment desk-top"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(redactSecrets(input), expected) << input;
}

TEST(Redaction, ExcerptsAreRedactedBeforeTheyAreCut)
{
    const std::string key = "gsk_Q7wE2rTy8uIo9pAsDfGh";
    const std::string known = "plainsecret-no-usual-shape";
    const std::string padding(290, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"key straddling the cut", padding + " " + key + " more", 300, padding + " [redacted"},
        {"known secret straddling the cut", padding + " " + known, 300, padding + " [redacted"},
        {"key after the cut", padding + std::string(20, 'y') + key, 300, padding + std::string(10, 'y')},
        {"short text", "error " + key, 300, "error [redacted]"},
        {"character cut in half", "abc\xC3\xA9", 4, "abc\xEF\xBF\xBD"},
        {"invalid bytes", "a\x80z", 300, "a\xEF\xBF\xBDz"},
    };
    const std::string secrets[] = {known};
    for (const auto& c : cases) {
        const std::string excerpt = redactedExcerpt(c.text, c.maxBytes, secrets);
        EXPECT_EQ(excerpt, c.expected) << c.name;
        EXPECT_EQ(excerpt.find("gsk_"), std::string::npos) << c.name;
        EXPECT_EQ(excerpt.find("plainsecret"), std::string::npos) << c.name;
    }
}

} // namespace
