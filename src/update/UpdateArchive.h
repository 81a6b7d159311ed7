#pragma once

#include "support/Error.h"
#include "update/BundleCheck.h"
#include "update/UpdateManifest.h"

#include <filesystem>
#include <string>
#include <utility>
#include <string_view>

namespace tamblor {

// A failure of the archive reader or writer. Its description is the updater's own short sentence
// (shown after "Couldn't update: "); detail() is the library's message, for the log.
class ArchiveError final : public Error {
public:
    ArchiveError(const std::string& description, std::string detail)
        : Error(description)
        , m_detail(std::move(detail))
    {
    }
    const std::string& detail() const { return m_detail; }

    // The download can't be read as a release archive (cut short, damaged, another format).
    static ArchiveError unreadable(std::string detail)
    {
        return ArchiveError("the download couldn't be unpacked.", std::move(detail));
    }
    // The new copy couldn't be written out; `error` is the system's error number, 0 when unknown.
    static ArchiveError unwritable(std::string detail, int error);

private:
    std::string m_detail;
};

// A release archive: a .tar.xz holding one top-level folder, the new install folder, whose first
// entries are MANIFEST and MANIFEST.sig. Read in this process with libarchive; nothing in it is
// ever run. Reading never takes more of the archive than the signed files account for.
namespace UpdateArchive {

struct Contents {
    std::string folder; // the top-level folder's name
    UpdateManifest manifest; // checked against its signature and every entry
};

// Checks the whole archive as it streams by (BundleCheck): MANIFEST against its signature before
// any other entry is read, every entry from its header before its data is read, then every file's
// digest. Throws UpdateError: for an absolute name or one with a "." or ".." part as soon as it
// comes, "there's no app in the download." unless everything lies in one top-level folder
// holding bundle.json, "couldn't check the download's signature." unless MANIFEST and its
// signature come first; ArchiveError when it can't be read.
Contents check(const std::filesystem::path& archive, std::string_view publicKey, const std::string& version);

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
