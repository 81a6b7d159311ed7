#include "support/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace tamblor;

namespace {

TEST(JsonTest, FirstOfDuplicateKeysWinsAtEveryLevel)
{
    // The later duplicates hold values that would fail a typed read, and containers whose
    // contents must be skipped without disturbing the surrounding object.
    const auto doc = parseJson(R"({
        "a": 1, "a": "second",
        "section": {"x": true, "x": {"deep": [1, {"y": 2}]}, "z": 3},
        "section": 5,
        "list": [{"k": "first", "k": [null]}],
        "after": "kept"
    })");
    const JsonReader root(doc);
    EXPECT_EQ(root.at("a").integer(), 1);
    EXPECT_TRUE(root.at("section").at("x").boolean());
    EXPECT_EQ(root.at("section").at("z").integer(), 3);
    EXPECT_EQ(root.at("list").elements()[0].at("k").string(), "first");
    EXPECT_EQ(root.at("after").string(), "kept");
    EXPECT_EQ(doc.size(), 4u);
}

TEST(JsonTest, KeepsMemberOrder)
{
    const auto doc = parseJson(R"({"zeta": 1, "alpha": 2, "mid": 3})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : JsonReader(doc).members())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(JsonTest, CorruptTextIsASyntaxErrorWithTheParsersDetail)
{
    for (const std::string text : {"", "   ", "{", "{\"a\": }", "not json", "{\"a\": 1} trailing", "\"\xff\""}) {
        SCOPED_TRACE(text);
        try {
            (void)parseJson(text);
            FAIL() << "parsed";
        } catch (const JsonSyntaxError& error) {
            EXPECT_FALSE(error.detail().empty());
            EXPECT_EQ(error.detail().find("[json.exception"), std::string::npos) << error.detail();
        }
    }
}

TEST(JsonTest, WholeNumbersAcceptOnlyIntegralValuesInRange)
{
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"4", 4},
        {"-3", -3},
        {"4.0", 4},
        {"1e3", 1000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"1.5", std::nullopt},
        {"1e300", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"\"4\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto doc = parseJson(std::string(R"({"n": )") + c.json + "}");
        const JsonReader n = JsonReader(doc).at("n");
        if (c.expected) {
            EXPECT_EQ(n.integer(), *c.expected);
        } else {
            EXPECT_THROW((void)n.integer(), JsonTypeError);
        }
    }
}

TEST(JsonTest, WrongTypesNameTheFullPath)
{
    const auto doc = parseJson(R"({"a": {"list": ["x", 2], "map": {"k": false}}, "b": 1.5})");
    const JsonReader root(doc);
    struct Case {
        std::function<void()> read;
        std::string path;
    };
    const Case cases[] = {
        {[&] { (void)root.at("a").at("list").strings(); }, "a.list[1]"},
        {[&] { (void)root.at("a").at("map").stringMap(); }, "a.map.k"},
        {[&] { (void)root.at("b").string(); }, "b"},
        {[&] { (void)root.at("a").at("list").member("x"); }, "a.list"},
        {[&] { (void)root.at("a").elements(); }, "a"},
        {[&] { (void)root.boolean(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            c.read();
            FAIL() << "no error";
        } catch (const JsonTypeError& error) {
            EXPECT_EQ(error.path(), c.path);
            EXPECT_NE(error.description().find("\"" + c.path + "\""), std::string::npos) << error.description();
        }
    }
}

TEST(JsonTest, NullsAreHandledAsTheCallerSays)
{
    const auto doc = parseJson(R"({"n": null, "texts": ["a", null]})");
    const JsonReader root(doc);

    std::int64_t value = 7;
    root.read("n", value);
    root.read("absent", value);
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(root.member("n").has_value());
    EXPECT_FALSE(root.optional<std::string>("n").has_value());

    try {
        (void)root.member("n", Nulls::AsError);
        FAIL();
    } catch (const JsonMissingError& error) {
        EXPECT_TRUE(error.wasNull());
        EXPECT_EQ(error.path(), "n");
    }
    try {
        (void)root.at("absent");
        FAIL();
    } catch (const JsonMissingError& error) {
        EXPECT_FALSE(error.wasNull());
    }
    try {
        (void)root.at("texts").strings();
        FAIL();
    } catch (const JsonMissingError& error) {
        EXPECT_EQ(error.path(), "texts[1]");
    }
}

} // namespace
