#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamblor::testing::StoreKinds {

// Every kind of file the program saves, each through its own store: "history", "stats", "env",
// "config", "dictionary", "backup" (a restore with its safety copies), "notefile" (the inbox's Markdown
// mirror in the documents folder) and "defaults" (the user defaults). Generation g of a kind is
// a file of at least 64 KB that says g, so a save takes long enough to be cut in the middle.
const std::vector<std::string>& names();

// The file the kind saves: in the settings folder, but the note file in the documents folder.
std::filesystem::path fileOf(const std::string& kind, const std::filesystem::path& folder);

// Saves generation g the way the program does. stamp tells restores apart (their safety folders are
// named by the second).
void save(const std::string& kind, const std::filesystem::path& folder, int generation, int stamp);

// Loads the kind the way the program does when it starts (for "backup": the next restore) and returns
// the generation found; nullopt when a file was not whole.
std::optional<int> load(const std::string& kind, const std::filesystem::path& folder, int stamp);

} // namespace tamblor::testing::StoreKinds
