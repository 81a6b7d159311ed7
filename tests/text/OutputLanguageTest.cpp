#include "text/OutputLanguage.h"

#include <gtest/gtest.h>

using namespace tamblor;

namespace {

TEST(OutputLanguage, OptionsAreTheFourteenMenuEntries)
{
    ASSERT_EQ(OutputLanguage::options.size(), 14u);
    EXPECT_EQ(OutputLanguage::options.front().code, "en");
    EXPECT_EQ(OutputLanguage::options[10].label, "Türkçe");
    EXPECT_EQ(OutputLanguage::options.back().name, "Chinese (Simplified)");
}

TEST(OutputLanguage, LooksSettingsUpByCodeNameOrLabel)
{
    const std::pair<const char*, const char*> cases[] = {
        {" English ", "en"},
        {"english", "en"},
        {"EN", "en"},
        {"Deutsch", "de"},
        {"\tgerman", "de"},
        {"中文", "zh"},
        {"УКРАЇНСЬКА", "uk"},
        {"türkçe", "tr"},
        {"Klingon", ""},
        {"  ", ""},
        {"en\n", ""},
    };
    for (const auto& [setting, code] : cases) {
        const auto found = OutputLanguage::option(setting);
        EXPECT_EQ(found ? std::string(found->code) : std::string(), code) << setting;
    }
}

TEST(OutputLanguage, Labels)
{
    EXPECT_EQ(OutputLanguage::label(""), "Language I speak");
    EXPECT_EQ(OutputLanguage::label(" \t"), "Language I speak");
    EXPECT_EQ(OutputLanguage::label("de"), "Deutsch");
    EXPECT_EQ(OutputLanguage::label("  Klingon "), "Klingon");
}

TEST(OutputLanguage, TranslationTargets)
{
    using Target = OutputLanguage::Target;
    struct Case {
        const char* setting;
        const char* spoken;
        std::optional<Target> target;
    };
    const Case cases[] = {
        {"", "de", std::nullopt},
        {"  ", "de", std::nullopt},
        {"English", "en", std::nullopt},
        {"English", "de", Target{"English", "en"}},
        {"Deutsch", "en", Target{"German", "de"}},
        {"Same", "de", std::nullopt},
        {"SPOKEN", "en", std::nullopt},
        {" Klingon ", "en", Target{"Klingon", ""}},
        {"Schwäbisch", "de", Target{"Schwäbisch", ""}},
        {"中文", "en", Target{"Chinese (Simplified)", "zh"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputLanguage::target(c.setting, c.spoken), c.target) << c.setting << " spoken " << c.spoken;
    }
}

} // namespace
