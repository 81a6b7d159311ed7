#pragma once

#include <filesystem>
#include <string_view>

namespace tamblor::DocumentsFolder {

// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs in the XDG config folder
// ("$HOME/..." or an absolute path), else "Documents" in the home folder. Looked up on every call,
// never created.
std::filesystem::path path();

// The XDG_DOCUMENTS_DIR of a user-dirs.dirs text, with "$HOME" replaced by home; empty when the
// text has none or the value is neither "$HOME..." nor absolute.
std::filesystem::path fromUserDirs(std::string_view text, const std::filesystem::path& home);

} // namespace tamblor::DocumentsFolder
