#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace tamblor {

// The three files the settings are read from, always in this order: config.json, the key file
// .env and dictionary.json, in one folder.
struct SettingsFiles {
    std::filesystem::path folder;
    std::array<std::string, 3> names{"config.json", ".env", "dictionary.json"};

    // The settings folder of this process.
    static SettingsFiles inSettingsFolder();

    std::filesystem::path path(std::size_t index) const { return folder / names.at(index); }

    // One text per file, in order: its size in bytes, its modification time in nanoseconds and
    // "device:inode", separated by spaces (a symbolic link is followed); "-" when it can't be
    // examined (missing). A file replaced, touched or resized gives another text.
    std::vector<std::string> fingerprint() const;
    static std::string fingerprintOf(const std::filesystem::path& file);
};

} // namespace tamblor
