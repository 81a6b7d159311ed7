#pragma once

#include "update/UpdateManifest.h"

#include <filesystem>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// What a downloaded install folder holds, read from the copy on disk.
struct BundleListing {
    struct Entry {
        enum class Kind { file, folder, link, other };

        std::string path; // relative to the install folder, "/"-separated
        Kind kind = Kind::file; // a file with holes (sparse) is "other": a manifest can't list it
        unsigned mode = 0; // permission bits with setuid, setgid and sticky
        bool hardLink = false;
        std::uint64_t size = 0; // files only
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
// their sizes, digests and modes, nothing but regular files and folders, and bundle.json and
// MANIFEST naming `version`. It takes the entries in the order a reader meets them, so that an
// archive is checked as it streams by: the signature first (nothing else is read before it), each
// entry from its header (before any of its data is read), then each file's digest. Every step
// throws UpdateError.
class BundleCheck final {
public:
    // Checks MANIFEST's signature with `publicKey` and its version.
    BundleCheck(std::string_view manifest, std::string_view signature, std::string_view publicKey, std::string version);

    const UpdateManifest& manifest() const { return m_manifest; }

    // An entry from what its header says (sha256 unused): a safe name, not seen before, a regular
    // file or a folder without special bits, listed with this mode and size (MANIFEST and
    // MANIFEST.sig aside).
    void admit(const BundleListing::Entry& entry);
    // The digest of a file that admit() took.
    void checkDigest(const std::string& path, const std::string& sha256) const;
    // After the last entry: every listed file was there, and bundle.json names the version.
    void finish(const std::optional<std::string>& bundleFile) const;

private:
    UpdateManifest m_manifest;
    std::string m_version;
    std::set<std::string> m_folders;
    std::set<std::string> m_seen;
};

// The check of a listing, entry after entry. Returns the manifest.
UpdateManifest checkBundle(const BundleListing& listing, std::string_view publicKey, const std::string& version);

} // namespace tamblor
