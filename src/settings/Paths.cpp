/*
 * Works out where the program keeps its files, from environment variables with the password
 * database as a fallback. Settings paths are joined to configDir() and state paths to stateDir(),
 * so the first call for a file also fixes the settings folder it lies in. The function-local
 * statics are initialised once even when threads race, so the getters can be called in any order.
 * Changing a variable after a path was first asked for has no effect on that path.
 */
#include "settings/Paths.h"

#include "support/Files.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace tamblor::Paths {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, which std::string must not be built from. Callers
    // therefore see unset and empty as the same.
    return value ? std::string(value) : std::string();
}

std::filesystem::path homeFolder()
{
    // An empty HOME counts as unset and falls through to the password database.
    if (std::string home = environment("HOME"); !home.empty())
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// "~" and "~/x" are the home folder; "~name/x" is that user's home folder when it exists.
std::filesystem::path expandTilde(const std::string& value)
{
    if (!value.starts_with('~'))
        return value;
    const auto slash = value.find('/');
    // For "~ann/x" the slash is at 4, so this takes 3 characters, "ann". For "~/x" it is at 1 and
    // the name is empty, meaning the current user.
    const std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::filesystem::path home;
    if (user.empty()) {
        home = homeFolder();
    } else if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    } else {
        // An unknown user leaves the text as it is, so resolveConfigDir() then treats "~name/x" as
        // a relative path.
        return value;
    }
    if (slash == std::string::npos || slash + 1 == value.size())
        return home;
    // The slash itself is skipped, because joining an absolute path would replace home instead of
    // extending it.
    return home / value.substr(slash + 1);
}

// An XDG base folder: the variable when it holds an absolute path, otherwise the fallback under home.
std::filesystem::path xdgFolder(const char* variable, const char* fallback)
{
    const std::filesystem::path value = environment(variable);
    // An empty path is not absolute, so an unset variable takes the fallback too.
    if (value.is_absolute())
        return value;
    return homeFolder() / fallback;
}

std::filesystem::path resolveConfigDir()
{
    const std::string value = environment("CORVELA_CONFIG_DIR");
    if (value.empty())
        return xdgFolder("XDG_CONFIG_HOME", ".config") / "corvela";
    std::error_code error;
    // The error_code overload doesn't throw; when it fails, the expanded but possibly relative
    // path is used.
    std::filesystem::path path = std::filesystem::absolute(expandTilde(value), error);
    return error ? expandTilde(value) : path;
}

std::filesystem::path stateDir()
{
    return xdgFolder("XDG_STATE_HOME", ".local/state") / "tamblor";
}

} // namespace

// Each location is allocated once and never destroyed, so the log queue can still use it while
// the process runs its exit handlers.
const std::filesystem::path& configDir()
{
    static const std::filesystem::path* const path = new std::filesystem::path(resolveConfigDir());
    return *path;
}

const std::filesystem::path& configFile()
{
    static const std::filesystem::path* const path = new std::filesystem::path(configDir() / "config.json");
    return *path;
}

const std::filesystem::path& envFile()
{
    static const std::filesystem::path* const path = new std::filesystem::path(configDir() / ".env");
    return *path;
}

const std::filesystem::path& modelsDir()
{
    static const std::filesystem::path* const path = new std::filesystem::path(configDir() / "models");
    return *path;
}

const std::filesystem::path& logFile()
{
    static const std::filesystem::path* const path = new std::filesystem::path(stateDir() / "Tamblor.log");
    return *path;
}

const std::filesystem::path& userDefaultsFile()
{
    static const std::filesystem::path* const path = new std::filesystem::path(stateDir() / "defaults.json");
    return *path;
}

const std::filesystem::path& keptRecordingFile()
{
    static const std::filesystem::path* const path = new std::filesystem::path(stateDir() / "kept-recording.wav");
    return *path;
}

const std::filesystem::path& autostartDir()
{
    // Built from the XDG folder, not configDir(), so CORVELA_CONFIG_DIR doesn't move it.
    static const std::filesystem::path* const path
        = new std::filesystem::path(xdgFolder("XDG_CONFIG_HOME", ".config") / "autostart");
    return *path;
}

void ensureDirs()
{
    Files::createDirectories(configDir());
    Files::createDirectories(modelsDir());
}

} // namespace tamblor::Paths
