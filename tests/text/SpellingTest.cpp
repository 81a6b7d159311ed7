/*
 * Checks the American-to-British word table and the rewriting built on it: which words change, how
 * capitals carry over, and how a caller exempts words.
 */
#include "text/Spelling.h"

#include <gtest/gtest.h>

using namespace tamblor;

namespace {

TEST(Spelling, TableHoldsTheWordPairsAndEveryStemSuffixPair)
{
    const auto& table = Spelling::words();
    // An exact count, so adding or dropping a table entry means updating it here.
    EXPECT_EQ(table.size(), 482u);
    EXPECT_EQ(table.at("airplane"), "aeroplane");
    EXPECT_EQ(table.at("energizers"), "energisers");
    EXPECT_EQ(table.at("organizations"), "organisations");
    EXPECT_FALSE(table.contains("analyzes"));
    for (const auto& [american, british] : table) {
        EXPECT_NE(american, british);
    }
}

TEST(Spelling, RewritesWordsKeepingTheirCapitalisation)
{
    // All capitals stay all capitals; otherwise only the first letter's case carries over, so
    // cOLOR gives colour. Hyphens and apostrophes end a word, while digits, underscores and
    // accented letters belong to it.
    const std::pair<const char*, const char*> cases[] = {
        {"The Color of the CENTER", "The Colour of the CENTRE"},
        {"REALIZED", "REALISED"},
        {"Organizations", "Organisations"},
        {"realize", "realise"},
        {"cOLOR", "colour"},
        {"CoLoR", "Colour"},
        {"color-coded", "colour-coded"},
        {"center's", "centre's"},
        {"color2 color_scheme colorés écolor", "color2 color_scheme colorés écolor"},
        {"analyzes apologizingly", "analyzes apologizingly"},
        {"Mom, the gray tires!\n", "Mum, the grey tyres!\n"},
        {"", ""},
        {"12 -- ?!", "12 -- ?!"},
    };
    for (const auto& [american, british] : cases) {
        EXPECT_EQ(Spelling::british(american), british) << american;
    }
}

TEST(Spelling, ProtectedWordsStay)
{
    // Protection ignores case but covers only the exact form: tire doesn't shield tires.
    const std::unordered_set<std::string> protectedWords{"tire", "color"};
    EXPECT_EQ(
        Spelling::british("Tire, TIRE, tires, Color, colors", protectedWords), "Tire, TIRE, tyres, Color, colours");
}

} // namespace
