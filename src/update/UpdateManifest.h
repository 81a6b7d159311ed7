#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tamblor {

// MANIFEST, the list of a release's files that its developer signs (MANIFEST.sig: the Ed25519
// signature of MANIFEST's exact bytes). UTF-8 text, one item a line:
//
//     tamblor-manifest 2
//     version 1.4.0
//     file 0755 <size in bytes> <sha256 in lower-case hex> bin/tamblor
//     file 0644 <size> <sha256> bundle.json
//
// Paths are relative to the install folder, "/"-separated, without empty, "." or ".." parts; a
// path runs to the end of its line. Sizes are decimal, without leading zeros. Folders aren't
// listed: a release holds the folders its files need. MANIFEST and MANIFEST.sig themselves are
// never listed. The sizes let a reader refuse a file from its archive header, before reading any
// of its data.
struct UpdateManifest {
    struct File {
        std::string sha256;
        unsigned mode = 0; // permission bits as written, special bits included
        std::uint64_t size = 0;
        bool operator==(const File&) const = default;
    };

    // The largest size a manifest may list for one file.
    static constexpr std::uint64_t maxFileSize = std::uint64_t{1} << 40;

    std::string version;
    std::map<std::string, File> files;

    // Nothing when the text isn't a well-formed manifest.
    static std::optional<UpdateManifest> parse(std::string_view text);
    // The manifest's text, files in path order.
    std::string text() const;
    // The folders that hold its files ("bin", "share", "share/tamblor", …).
    std::set<std::string> folders() const;

    // Whether `path` may name something inside an install folder.
    static bool isSafePath(std::string_view path);
};

// Ed25519 signatures of MANIFEST.
namespace ManifestSignature {

// Whether `signature` (64 bytes) signs `text` with `publicKey` (the base64 text of an Ed25519
// SubjectPublicKeyInfo). Nothing when the key can't be read.
std::optional<bool> verify(std::string_view text, std::string_view signature, std::string_view publicKey);

} // namespace ManifestSignature
} // namespace tamblor
