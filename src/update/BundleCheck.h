#pragma once

#include "update/UpdateManifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// What a downloaded install folder holds, read from the archive or from the copy on disk.
struct BundleListing {
    struct Entry {
        enum class Kind { file, folder, link, other };

        std::string path; // relative to the install folder, "/"-separated
        Kind kind = Kind::file;
        unsigned mode = 0; // permission bits with setuid, setgid and sticky
        bool hardLink = false;
        std::string sha256; // files only
    };

    // Everything inside the install folder (not the folder itself).
    std::vector<Entry> entries;
    // The contents of MANIFEST, MANIFEST.sig and bundle.json when each is a regular file.
    std::optional<std::string> manifest;
    std::optional<std::string> signature;
    std::optional<std::string> bundleFile;

    // Adds an entry; keeps the contents of the three files the checks read (up to a size limit).
    void add(Entry entry, const std::optional<std::string>& contents = std::nullopt);
    // Whether the entry at `path` is one whose contents add() keeps.
    static bool isKeptFile(std::string_view path);
    // The listing of a folder on disk, every file hashed again; links are listed, never followed.
    // Throws FileError.
    static BundleListing ofFolder(const std::filesystem::path& folder);
};

// The one check of a download, on the archive before anything is written and on the copy beside
// the install folder: MANIFEST signed with the built-in key, exactly the files it names with
// their digests and modes, nothing but regular files and folders, and bundle.json and MANIFEST
// naming `version`. Throws UpdateError; returns the manifest.
UpdateManifest checkBundle(const BundleListing& listing, std::string_view publicKey, const std::string& version);

} // namespace tamblor
