/*
 * Checks how the settings and log locations follow from environment variables. A table of
 * environments drives one parameterized case, and each row is judged in a child process: the child
 * sets the variables, compares the locations with the row, changes the variables again to see that
 * nothing moves, and answers through its exit status. The parent looks only at that status; the
 * details of a mismatch are in the child's stderr. A separate case has a child create the folders.
 */
#include "settings/Paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace tamblor;

namespace {

// Paths are fixed at first use, so each case runs in a fresh process (a death test re-executes
// the test binary for it).
struct Environment {
    const char* name;
    // In these three, nullopt means the variable is removed for the child, which is a different
    // input from any text.
    std::optional<std::string> corvelaConfigDir;
    std::optional<std::string> xdgConfigHome;
    std::optional<std::string> xdgStateHome;
    std::string configDir; // "HOME/..." or "CWD/..." are replaced below
    std::string logFile;
};

// Its name in the test list's lines.
void PrintTo(const Environment& row, std::ostream* out)
{
    *out << row.name;
}

class PathsTest : public ::testing::TestWithParam<Environment> {};

void setOrUnset(const char* variable, const std::optional<std::string>& value)
{
    // Removing matters as much as setting: the child inherits the environment of whoever started
    // the tests, which may define these variables.
    if (value)
        ::setenv(variable, value->c_str(), 1);
    else
        ::unsetenv(variable);
}

std::string expand(std::string text)
{
    // Only a prefix is replaced, so "HOME/x" becomes "/home/tester/x". After the first replacement
    // the text starts with "/", so the second pass can't match it again.
    for (const auto& [prefix, folder] : {std::pair<std::string, std::string>{"HOME", "/home/tester"},
             {"CWD", std::filesystem::current_path().string()}}) {
        if (text.starts_with(prefix))
            text.replace(0, prefix.size(), folder);
    }
    return text;
}

// Runs in the child: compares every location, reports mismatches on stderr, exits 0 when all match.
[[noreturn]] void checkPaths(const Environment& env)
{
    ::setenv("HOME", "/home/tester", 1);
    // All three must be in place before the first call to Paths below, because that call fixes the
    // locations for the rest of the process.
    setOrUnset("CORVELA_CONFIG_DIR", env.corvelaConfigDir);
    setOrUnset("XDG_CONFIG_HOME", env.xdgConfigHome);
    setOrUnset("XDG_STATE_HOME", env.xdgStateHome);

    const std::filesystem::path configDir = expand(env.configDir);
    const std::filesystem::path logFile = expand(env.logFile);
    int mismatches = 0;
    const auto check
        = [&](const char* what, const std::filesystem::path& actual, const std::filesystem::path& expected) {
              // Paths are compared by their text, element by element, so none of the folders has
              // to exist.
              if (actual != expected) {
                  std::fprintf(stderr, "%s: %s, expected %s\n", what, actual.c_str(), expected.c_str());
                  ++mismatches;
              }
          };
    check("configDir", Paths::configDir(), configDir);
    check("configFile", Paths::configFile(), configDir / "config.json");
    check("envFile", Paths::envFile(), configDir / ".env");
    check("modelsDir", Paths::modelsDir(), configDir / "models");
    check("logFile", Paths::logFile(), logFile);
    // The defaults file is expected beside the log: a log in /state/tamblor gives
    // /state/tamblor/defaults.json.
    check("userDefaultsFile", Paths::userDefaultsFile(), logFile.parent_path() / "defaults.json");

    // Read once: a later change of the environment has no effect.
    ::setenv("CORVELA_CONFIG_DIR", "/elsewhere", 1);
    ::setenv("XDG_STATE_HOME", "/elsewhere", 1);
    check("configDir later", Paths::configDir(), configDir);
    check("logFile later", Paths::logFile(), logFile);
    // A mismatch doesn't stop the checks, so one run reports all the wrong locations before it
    // fails here.
    std::exit(mismatches == 0 ? 0 : 1);
}

TEST_P(PathsTest, ResolvesOnceFromTheEnvironment)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkPaths(GetParam()), ::testing::ExitedWithCode(0), "");
}

// CORVELA_CONFIG_DIR wins over XDG_CONFIG_HOME ("Absolute" has both). A relative value of it is
// joined to the current folder, while relative XDG values are ignored. The row names become part
// of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table,
    PathsTest,
    ::testing::Values(Environment{"Unset", std::nullopt, std::nullopt, std::nullopt, "HOME/.config/corvela",
                          "HOME/.local/state/tamblor/Tamblor.log"},
        Environment{
            "Empty", "", std::nullopt, std::nullopt, "HOME/.config/corvela", "HOME/.local/state/tamblor/Tamblor.log"},
        Environment{"Tilde", "~/x", std::nullopt, "/state", "HOME/x", "/state/tamblor/Tamblor.log"},
        Environment{"TildeAlone", "~", std::nullopt, std::nullopt, "HOME", "HOME/.local/state/tamblor/Tamblor.log"},
        Environment{"Absolute", "/srv/settings", "/xdg", "/state", "/srv/settings", "/state/tamblor/Tamblor.log"},
        Environment{
            "Relative", "rel/dir", std::nullopt, std::nullopt, "CWD/rel/dir", "HOME/.local/state/tamblor/Tamblor.log"},
        Environment{"NotTrimmed", " /spaced", std::nullopt, std::nullopt, "CWD/ /spaced",
            "HOME/.local/state/tamblor/Tamblor.log"},
        Environment{"XdgConfigHome", std::nullopt, "/xdg", std::nullopt, "/xdg/corvela",
            "HOME/.local/state/tamblor/Tamblor.log"},
        Environment{"RelativeXdgIgnored", std::nullopt, "xdg", "state", "HOME/.config/corvela",
            "HOME/.local/state/tamblor/Tamblor.log"}),
    [](const ::testing::TestParamInfo<Environment>& info) { return std::string(info.param.name); });

TEST(PathsEnsureDirsTest, CreatesTheSettingsAndModelsFolders)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-paths-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the modifiable string. The re-executed child runs
    // these lines too and gets another folder, so parent and child each remove their own.
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("CORVELA_CONFIG_DIR", (root / "a/b").c_str(), 1);
            Paths::ensureDirs();
            Paths::ensureDirs(); // existing folders are fine
            const bool created = std::filesystem::is_directory(root / "a/b/models");
            std::filesystem::remove_all(root); // the child made its own folder
            std::exit(created ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(root);
}

} // namespace
