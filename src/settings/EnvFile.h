#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor::EnvFile {

// Writes (with a value) or removes (without) a key's lines in the key file, keeping every other line.
// A missing or unreadable file starts from the two header comment lines. The file is written
// atomically and is private (0600) from its creation. Throws FileError.
void set(const std::filesystem::path& file, std::string_view name, const std::optional<std::string>& value);
// The same for Paths::envFile().
void set(std::string_view name, const std::optional<std::string>& value);

} // namespace tamblor::EnvFile
