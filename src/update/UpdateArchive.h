#pragma once

#include "support/Error.h"
#include "update/BundleCheck.h"
#include "update/UpdateManifest.h"

#include <filesystem>
#include <string>

namespace tamblor {

// A failure of the archive reader or writer, in its own words.
class ArchiveError final : public Error {
public:
    using Error::Error;
};

// A release archive: a .tar.xz holding one top-level folder, the new install folder. Read in
// this process with libarchive; nothing in it is ever run.
namespace UpdateArchive {

struct Contents {
    std::string folder; // the top-level folder's name
    BundleListing listing; // what the folder holds, every file hashed
};

// Reads the whole archive. Throws UpdateError for an absolute name or one with a "." or ".."
// part (before anything else), and "there's no app in the download." unless everything lies in
// one top-level folder holding bundle.json; ArchiveError when it can't be read.
Contents read(const std::filesystem::path& archive);

// Writes the folder's regular files and folders into `destination` (an empty folder): only the
// files `manifest` names, with its modes, plus MANIFEST and MANIFEST.sig; folders 0755. No
// owner, time, ACL or extended attribute is taken from the archive, and nothing else is written.
// Throws ArchiveError or UpdateError.
void extract(const std::filesystem::path& archive,
    const std::string& folder,
    const UpdateManifest& manifest,
    const std::filesystem::path& destination);

} // namespace UpdateArchive
} // namespace tamblor
