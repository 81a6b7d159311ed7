/*
 * Reads the desktop's user-dirs.dirs file as plain text, without running a shell, to find where
 * documents go. path() settles the home folder first, since both the config folder and "$HOME" in
 * the value depend on it, then hands the text to fromUserDirs(). An empty result there, or no text
 * to read, leads to the default folder.
 */
#include "notes/DocumentsFolder.h"

#include "support/Files.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace tamblor::DocumentsFolder {

namespace {

std::filesystem::path homeFolder()
{
    // An empty HOME counts as unset; the password database comes next, and "/" keeps the result
    // absolute.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path configFolder(const std::filesystem::path& home)
{
    const char* value = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as it would depend on the working folder.
    if (value && std::filesystem::path(value).is_absolute())
        return value;
    return home / ".config";
}

std::string_view withoutBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return goes only at the end, where a file with CRLF line ends leaves one.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The text between the double quotes, with backslash escapes resolved as the shell would.
std::optional<std::string> quoted(std::string_view value)
{
    // Without an opening or a closing quote there is no value, so a cut-off line is skipped rather
    // than half used.
    if (!value.starts_with('"'))
        return std::nullopt;
    std::string result;
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '"')
            return result;
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        result += value[i];
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path fromUserDirs(std::string_view text, const std::filesystem::path& home)
{
    constexpr std::string_view name = "XDG_DOCUMENTS_DIR";
    std::filesystem::path found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = withoutBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.starts_with(name))
            continue;
        // The "=" must follow the name, blanks aside, so a longer name that merely begins the same
        // way doesn't match.
        line = withoutBlanks(line.substr(name.size()));
        if (!line.starts_with('='))
            continue;
        const auto value = quoted(withoutBlanks(line.substr(1)));
        if (!value)
            continue;
        std::filesystem::path folder;
        // "$HOME/Docs" leaves "/Docs", and relative_path() drops its slash; joined as it is, an
        // absolute path would replace home. "$HOMEX/Docs" fails the test and is skipped.
        if (value->starts_with("$HOME") && (value->size() == 5 || (*value)[5] == '/'))
            folder = home / std::filesystem::path(value->substr(5)).relative_path();
        else if (value->starts_with('/'))
            folder = *value;
        else
            continue;
        // The last assignment wins, as in the shell.
        found = folder.lexically_normal();
    }
    // A trailing slash leaves an empty file name: "/data/docs/" becomes "/data/docs", while "/"
    // stays.
    if (!found.empty() && found.has_filename() == false && found != found.root_path())
        found = found.parent_path();
    return found;
}

std::filesystem::path path()
{
    const std::filesystem::path home = homeFolder();
    if (const auto text = Files::readIfPresent(configFolder(home) / "user-dirs.dirs")) {
        if (auto folder = fromUserDirs(*text, home); !folder.empty())
            return folder;
    }
    return home / "Documents";
}

} // namespace tamblor::DocumentsFolder
