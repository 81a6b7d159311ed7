#include "settings/Config.h"
#include "settings/ConfigCoding.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/Json.h"

#include "settings/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tamblor;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { tamblor::testing::TestHome::get().reset(); }

    static void writeConfig(const std::string& text) { Files::writeAtomically(Paths::configFile(), text); }

    // Loads a settings text and returns the LoadError's description (empty when it loaded).
    static std::string loadError(const std::string& text)
    {
        writeConfig(text);
        try {
            (void)Config::load();
        } catch (const Config::LoadError& error) {
            return error.description();
        }
        return {};
    }
};

TEST_F(ConfigTest, MissingFileGetsTheTemplateAndTheDefaults)
{
    std::filesystem::remove_all(Paths::configDir());
    EXPECT_EQ(Config::load(), Config());
    EXPECT_TRUE(std::filesystem::is_directory(Paths::modelsDir()));

    const std::string written = Files::read(Paths::configFile());
    EXPECT_EQ(written, Config::defaultFileContents());
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 168); // 137 and the 31 Linux app rules
    EXPECT_TRUE(written.ends_with("\n}\n"));
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) { return c > 0 && c < 0x7f; }));

    // A second load reads the file back and gets the same value.
    EXPECT_EQ(Config::load(), Config());
    EXPECT_EQ(Files::read(Paths::configFile()), written);
}

TEST_F(ConfigTest, TemplateHoldsExactlyTheDefaults)
{
    // Every key the template writes is a key the program reads, with the default's value, and
    // every member of Config appears in the template.
    const nlohmann::json fromTemplate = nlohmann::json::parse(Config::defaultFileContents());
    const nlohmann::json fromDefaults = ConfigCoding::encode(Config());
    EXPECT_EQ(fromTemplate, fromDefaults) << nlohmann::json::diff(fromDefaults, fromTemplate).dump(2);
    EXPECT_EQ(Config().hotkey, "right_option");
    EXPECT_EQ(Config().notes.hotkey, "right_control"); // never the same key as dictation
    EXPECT_EQ(Config().cleanup.appStyles.size(), 57u); // 26 rules and 31 Linux counterparts
}

// Changes every leaf of a JSON value (another text, the other flag, another number, one more
// element or pair), so reading it back proves each key is read into its own member.
nlohmann::ordered_json mutated(const nlohmann::ordered_json& value, const std::string& key = {})
{
    using Json = nlohmann::ordered_json;
    if (value.is_object()) {
        Json result = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            result[it.key()] = mutated(it.value(), it.key());
        if (key == "appStyles")
            result["Added App"] = "casual";
        return result;
    }
    if (value.is_array()) {
        Json result = value;
        if (value.empty())
            result.push_back(Json{{"name", "n"}, {"instruction", "i"}, {"model", "m"}});
        else
            result.push_back(Json("extra"));
        return result;
    }
    if (value.is_string())
        return value.get<std::string>() + " changed";
    if (value.is_boolean())
        return !value.get<bool>();
    if (value.is_number_integer())
        return value.get<std::int64_t>() + 7;
    return value.get<double>() + 0.25;
}

TEST_F(ConfigTest, EveryMemberRoundTripsThroughItsKey)
{
    const auto changed = mutated(ConfigCoding::encode(Config()));
    const Config read = ConfigCoding::decode(changed.dump());
    EXPECT_EQ(nlohmann::json(ConfigCoding::encode(read)), nlohmann::json(changed));
    ASSERT_EQ(read.notes.customActions.size(), 1u);
    EXPECT_FALSE(read.notes.customActions[0].id.empty());
}

TEST_F(ConfigTest, WrongTypesFailWithThePathOfTheValue)
{
    struct Case {
        std::string json;
        std::string path;
    };
    const Case cases[] = {
        {R"({"holdThresholdMs": "300"})", "holdThresholdMs"},
        {R"({"audio": 5})", "audio"},
        {R"({"ui": {"sounds": 1}})", "ui.sounds"},
        {R"({"transcription": {"threads": 1.5}})", "transcription.threads"},
        {R"({"maxRecordingSeconds": "120"})", "maxRecordingSeconds"},
        {R"({"hotkey": true})", "hotkey"},
        {R"({"output": {"sendCommands": "send"}})", "output.sendCommands"},
        {R"({"output": {"sendCommands": ["send", 2]}})", "output.sendCommands[1]"},
        {R"({"cleanup": {"appStyles": {"Slack": 1}}})", "cleanup.appStyles.Slack"},
        {R"({"notes": {"customActions": [{"name": "a"}, {"model": false}]}})", "notes.customActions[1].model"},
        {R"({"notes": {"customActions": ["x"]}})", "notes.customActions[0]"},
        {R"([])", ""},
        {R"("text")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(loadError(c.json), "config.json: wrong type for \"" + c.path + "\"");
    }
}

TEST_F(ConfigTest, TextThatIsNotJsonFails)
{
    for (const std::string text : {"", "not json", "{\"hotkey\": }", "{\"a\": 1,}"}) {
        SCOPED_TRACE(text);
        const std::string error = loadError(text);
        EXPECT_TRUE(error.starts_with("config.json is not valid JSON: ")) << error;
        EXPECT_GT(error.size(), std::string("config.json is not valid JSON: ").size());
    }
}

TEST_F(ConfigTest, OtherReaderErrorsAndReadFailuresPassUnchanged)
{
    writeConfig(R"({"output": {"sendCommands": ["a", null]}})");
    EXPECT_THROW((void)Config::load(), JsonMissingError);

    std::filesystem::remove(Paths::configFile());
    std::filesystem::create_directory(Paths::configFile());
    EXPECT_THROW((void)Config::load(), FileError);
}

TEST_F(ConfigTest, AbsentAndNullKeepDefaultsAndPresentValuesReplaceThem)
{
    const std::string text = R"({
  "holdThresholdMs": null,
  "audio": null,
  "maxRecordingSeconds": 120,
  "transcription": {"threads": 4, "futureKey": {"nested": [1, 2]}},
  "cleanup": {"appStyles": {}},
  "output": {"sendCommands": []},
  "notes": {"customActions": [{}, {"name": "Tidy", "extra": 1}]},
  "hotkey": "fn",
  "hotkey": 5,
  "somethingNew": true
})";
    writeConfig(text);
    const Config config = Config::load();

    Config expected;
    expected.maxRecordingSeconds = 120;
    expected.transcription.threads = 4;
    expected.cleanup.appStyles.clear();
    expected.output.sendCommands.clear();
    expected.hotkey = "fn"; // the first of two duplicates
    expected.notes.customActions = config.notes.customActions; // fresh ids
    EXPECT_EQ(config, expected);

    ASSERT_EQ(config.notes.customActions.size(), 2u);
    EXPECT_EQ(config.notes.customActions[0].name, "");
    EXPECT_EQ(config.notes.customActions[1].name, "Tidy");
    EXPECT_NE(config.notes.customActions[0].id, config.notes.customActions[1].id);

    // Each read makes new ids, so two reads of custom actions never compare equal; the file is
    // never rewritten by a load.
    EXPECT_NE(Config::load(), config);
    EXPECT_EQ(Files::read(Paths::configFile()), text);
}

} // namespace
