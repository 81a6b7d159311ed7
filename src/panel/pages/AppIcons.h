#pragma once

#include <QIcon>

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class ApplicationIndex;

// Application icons by app key (a desktop-file id, a window class or an application name), for the
// app-styles page and the history page. Only the installed applications' index is asked: a key is
// never made into a path, so a key such as "../x" or "/etc/passwd" finds nothing and touches no file.
// A key is tried as a desktop-file id (unless it is a pattern ending in "*"), then as a window
// class, then as a name; "Code" also tries "Visual Studio Code". The image is the entry's Icon: an
// absolute path to a file, else a name in the icon theme. Answers, none included, are kept for the
// life of the process. Main thread only.
namespace AppIcons {

// The index to ask (not owned; null: no application has an icon). Empties the cache: the shell
// calls it once at start, tests before each case.
void use(ApplicationIndex* index);

std::optional<QIcon> icon(std::string_view key);

// The other name an application is also looked up by: "Code" gives "Visual Studio Code".
std::optional<std::string> alias(std::string_view key);

} // namespace AppIcons
} // namespace tamblor
