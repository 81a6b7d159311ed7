/*
 * Holds a bundle against its signed manifest and throws at the first thing that doesn't fit.
 * listFolder() turns a folder on disk into a BundleListing, and checkBundle() feeds that listing
 * to a BundleCheck entry by entry. The constructor settles signature and version before an entry
 * is looked at. admit() then notes each path in m_seen, which finish() searches for listed files
 * that never came, so finish() has to be called last.
 */
#include "update/BundleCheck.h"

#include "support/Files.h"
#include "update/RunningCopy.h"
#include "update/UpdateError.h"
#include "update/UpdateFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <sys/stat.h>

namespace tamblor {
namespace {

using Mismatch = UpdateError::Mismatch;
using Kind = BundleListing::Entry::Kind;

// MANIFEST, MANIFEST.sig and bundle.json are small; anything larger can't be one of ours.
constexpr std::size_t maxKeptBytes = 4 * 1024 * 1024;

constexpr unsigned specialBits = S_ISUID | S_ISGID | S_ISVTX;

// Calls itself for each subfolder, with `prefix` as the path below `root` (empty for the root
// itself). A folder is therefore listed before what it holds.
void listFolder(const std::filesystem::path& root, const std::string& prefix, BundleListing& listing)
{
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(root / prefix, error))
        names.push_back(item.path().filename().string());
    if (error)
        throw FileError("Couldn't read " + (root / prefix).string() + ": " + error.message());
    // Directory order isn't defined; sorting gives the same tree the same listing.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        BundleListing::Entry entry;
        entry.path = prefix.empty() ? name : prefix + "/" + name;
        const auto path = root / entry.path;
        struct stat status {};
        // lstat() describes a link itself, so a link to a folder gets Kind::link and isn't
        // descended into.
        if (::lstat(path.c_str(), &status) != 0)
            throw FileError("Couldn't read " + path.string() + ": " + std::strerror(errno));
        // Keeps the permission and special bits and drops the file type, which goes into `kind`.
        entry.mode = status.st_mode & 07777;
        entry.kind = S_ISREG(status.st_mode) ? Kind::file
            : S_ISDIR(status.st_mode)        ? Kind::folder
            : S_ISLNK(status.st_mode)        ? Kind::link
                                             : Kind::other;
        // Only for regular files: a folder's link count commonly exceeds one because of its
        // subfolders.
        entry.hardLink = S_ISREG(status.st_mode) && status.st_nlink > 1;
        std::optional<std::string> contents;
        if (entry.kind == Kind::file) {
            entry.size = static_cast<std::uint64_t>(status.st_size);
            entry.sha256 = UpdateFiles::fileSha256(path);
            // The size is tested before reading, so an oversized file isn't loaded. Its contents
            // stay unset, and for MANIFEST checkBundle() then reports that the signature can't be
            // checked.
            if (BundleListing::isKeptFile(entry.path) && static_cast<std::size_t>(status.st_size) <= maxKeptBytes)
                contents = Files::readIfPresent(path);
        }
        // Kind and path are copied out because add() takes the entry by move, and the recursion
        // still needs both.
        const bool isFolder = entry.kind == Kind::folder;
        const std::string relative = entry.path;
        listing.add(std::move(entry), contents);
        if (isFolder)
            listFolder(root, relative, listing);
    }
}

} // namespace

bool BundleListing::isKeptFile(std::string_view path)
{
    return path == "MANIFEST" || path == "MANIFEST.sig" || path == "bundle.json";
}

void BundleListing::add(Entry entry, const std::optional<std::string>& contents)
{
    // A hard-linked file's contents aren't kept, but the entry itself is still recorded below,
    // whatever its kind.
    if (entry.kind == Kind::file && !entry.hardLink && contents && contents->size() <= maxKeptBytes) {
        if (entry.path == "MANIFEST")
            manifest = contents;
        else if (entry.path == "MANIFEST.sig")
            signature = contents;
        else if (entry.path == "bundle.json")
            bundleFile = contents;
    }
    entries.push_back(std::move(entry));
}

BundleListing BundleListing::ofFolder(const std::filesystem::path& folder)
{
    BundleListing listing;
    listFolder(folder, "", listing);
    return listing;
}

BundleCheck::BundleCheck(std::string_view manifest,
    std::string_view signature,
    std::string_view publicKey,
    std::string version)
    : m_version(std::move(version))
{
    if (publicKey.empty())
        throw UpdateError::cannotCheckSignature();
    // Two levels of answer: an empty result means the check couldn't be made, false means it was
    // made and the signature doesn't match. Each has its own error.
    const auto signedByKey = ManifestSignature::verify(manifest, signature, publicKey);
    if (!signedByKey)
        throw UpdateError::cannotCheckSignature();
    if (!*signedByKey)
        throw UpdateError::notSigned(Mismatch::badSignature);
    // Parsed only after the signature held, so the parser gets no unsigned text.
    auto parsed = UpdateManifest::parse(manifest);
    if (!parsed)
        throw UpdateError::cannotCheckSignature();
    m_manifest = std::move(*parsed);
    // Signed, but for another release.
    if (m_manifest.version != m_version)
        throw UpdateError::wrongVersion(m_manifest.version, m_version);
    m_folders = m_manifest.folders();
}

void BundleCheck::admit(const BundleListing::Entry& entry)
{
    if (!UpdateManifest::isSafePath(entry.path))
        throw UpdateError::notSigned(Mismatch::unsafeName);
    // insert() reports false for a path that is already in the set, which is how a second entry of
    // the same name shows.
    if (!m_seen.insert(entry.path).second)
        throw UpdateError::notSigned(Mismatch::duplicateEntry);
    if (entry.hardLink)
        throw UpdateError::notSigned(Mismatch::hardLink);
    if (entry.kind != Kind::file && entry.kind != Kind::folder)
        throw UpdateError::notSigned(Mismatch::notRegular);
    if ((entry.mode & specialBits) != 0)
        throw UpdateError::notSigned(Mismatch::specialBits);
    // A folder only has to be among the manifest's folders; its permission bits aren't compared.
    if (entry.kind == Kind::folder) {
        if (!m_folders.contains(entry.path))
            throw UpdateError::notSigned(Mismatch::unlistedEntry);
        return;
    }
    // These two aren't looked up in the manifest, so their mode and size aren't compared either. A
    // manifest can't hold its own digest, since writing it in would change the digest.
    if (entry.path == "MANIFEST" || entry.path == "MANIFEST.sig")
        return;
    const auto listed = m_manifest.files.find(entry.path);
    if (listed == m_manifest.files.end())
        throw UpdateError::notSigned(Mismatch::unlistedEntry);
    // The entry's own bits were tested above; this refuses a manifest that asks for such bits.
    if ((listed->second.mode & specialBits) != 0)
        throw UpdateError::notSigned(Mismatch::specialBits);
    // The match is exact: a file listed as 0755 that arrives as 0644 is refused even if its bytes
    // are right.
    if (listed->second.mode != entry.mode)
        throw UpdateError::notSigned(Mismatch::changedMode);
    if (listed->second.size != entry.size)
        throw UpdateError::notSigned(Mismatch::changedFile);
}

// Separate from admit(), which can compare only the size, because a digest is known only once the
// data has been read. A path that isn't listed fails here too.
void BundleCheck::checkDigest(const std::string& path, const std::string& sha256) const
{
    const auto listed = m_manifest.files.find(path);
    if (listed == m_manifest.files.end() || listed->second.sha256 != sha256)
        throw UpdateError::notSigned(Mismatch::changedFile);
}

void BundleCheck::finish(const std::optional<std::string>& bundleFile) const
{
    // admit() refuses files that aren't listed, and this loop refuses listed ones that weren't
    // seen; together they make the two sets equal.
    for (const auto& [path, file] : m_manifest.files)
        if (!m_seen.contains(path))
            throw UpdateError::notSigned(Mismatch::missingFile);
    // "?" stands in for the version in the error when bundle.json is absent or has no version
    // text.
    const std::string found = bundleFile ? RunningCopy::versionOf(*bundleFile).value_or("?") : std::string("?");
    if (found != m_version)
        throw UpdateError::wrongVersion(found, m_version);
}

UpdateManifest checkBundle(const BundleListing& listing, std::string_view publicKey, const std::string& version)
{
    if (!listing.manifest || !listing.signature)
        throw UpdateError::cannotCheckSignature();
    BundleCheck check(*listing.manifest, *listing.signature, publicKey, version);
    for (const auto& entry : listing.entries) {
        check.admit(entry);
        // The manifest doesn't vouch for these two, so checkDigest() would find no listing and
        // report them as changed.
        if (entry.kind == Kind::file && entry.path != "MANIFEST" && entry.path != "MANIFEST.sig")
            check.checkDigest(entry.path, entry.sha256);
    }
    check.finish(listing.bundleFile);
    return check.manifest();
}

} // namespace tamblor
