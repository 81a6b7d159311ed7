#pragma once

#include <filesystem>
#include <string_view>

namespace tamblor::UnreadableCopy {

// "<name>.unreadable.json" beside the file.
std::filesystem::path of(const std::filesystem::path& file);

// Keeps a store's file that does not decode: copies it (replacing an older copy) and logs
// "<store>: couldn't read <file> (<reason>); kept a copy as <copy>". False when no copy could be made:
// the caller must not overwrite the file then, it is the only trace of the user's data.
bool keep(const std::filesystem::path& file, std::string_view store, std::string_view reason, bool isPrivate);

} // namespace tamblor::UnreadableCopy
