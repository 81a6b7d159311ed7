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

void listFolder(const std::filesystem::path& root, const std::string& prefix, BundleListing& listing)
{
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(root / prefix, error))
        names.push_back(item.path().filename().string());
    if (error)
        throw FileError("Couldn't read " + (root / prefix).string() + ": " + error.message());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        BundleListing::Entry entry;
        entry.path = prefix.empty() ? name : prefix + "/" + name;
        const auto path = root / entry.path;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            throw FileError("Couldn't read " + path.string() + ": " + std::strerror(errno));
        entry.mode = status.st_mode & 07777;
        entry.kind = S_ISREG(status.st_mode) ? Kind::file
            : S_ISDIR(status.st_mode)        ? Kind::folder
            : S_ISLNK(status.st_mode)        ? Kind::link
                                             : Kind::other;
        entry.hardLink = S_ISREG(status.st_mode) && status.st_nlink > 1;
        std::optional<std::string> contents;
        if (entry.kind == Kind::file) {
            entry.sha256 = UpdateFiles::fileSha256(path);
            if (BundleListing::isKeptFile(entry.path) && static_cast<std::size_t>(status.st_size) <= maxKeptBytes)
                contents = Files::readIfPresent(path);
        }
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

UpdateManifest checkBundle(const BundleListing& listing, std::string_view publicKey, const std::string& version)
{
    if (!listing.manifest || !listing.signature || publicKey.empty())
        throw UpdateError::cannotCheckSignature();
    const auto signedByKey = ManifestSignature::verify(*listing.manifest, *listing.signature, publicKey);
    if (!signedByKey)
        throw UpdateError::cannotCheckSignature();
    if (!*signedByKey)
        throw UpdateError::notSigned(Mismatch::badSignature);
    const auto manifest = UpdateManifest::parse(*listing.manifest);
    if (!manifest)
        throw UpdateError::cannotCheckSignature();

    const std::set<std::string> folders = manifest->folders();
    std::set<std::string> seen;
    for (const auto& entry : listing.entries) {
        if (!UpdateManifest::isSafePath(entry.path))
            throw UpdateError::notSigned(Mismatch::unsafeName);
        if (!seen.insert(entry.path).second)
            throw UpdateError::notSigned(Mismatch::duplicateEntry);
        if (entry.hardLink)
            throw UpdateError::notSigned(Mismatch::hardLink);
        if (entry.kind != Kind::file && entry.kind != Kind::folder)
            throw UpdateError::notSigned(Mismatch::notRegular);
        if ((entry.mode & specialBits) != 0)
            throw UpdateError::notSigned(Mismatch::specialBits);
        if (entry.kind == Kind::folder) {
            if (!folders.contains(entry.path))
                throw UpdateError::notSigned(Mismatch::unlistedEntry);
            continue;
        }
        if (entry.path == "MANIFEST" || entry.path == "MANIFEST.sig")
            continue;
        const auto listed = manifest->files.find(entry.path);
        if (listed == manifest->files.end())
            throw UpdateError::notSigned(Mismatch::unlistedEntry);
        if ((listed->second.mode & specialBits) != 0)
            throw UpdateError::notSigned(Mismatch::specialBits);
        if (listed->second.mode != entry.mode)
            throw UpdateError::notSigned(Mismatch::changedMode);
        if (listed->second.sha256 != entry.sha256)
            throw UpdateError::notSigned(Mismatch::changedFile);
    }
    for (const auto& [path, file] : manifest->files)
        if (!seen.contains(path))
            throw UpdateError::notSigned(Mismatch::missingFile);

    const std::string found
        = listing.bundleFile ? RunningCopy::versionOf(*listing.bundleFile).value_or("?") : std::string("?");
    if (found != version)
        throw UpdateError::wrongVersion(found, version);
    if (manifest->version != version)
        throw UpdateError::wrongVersion(manifest->version, version);
    return *manifest;
}

} // namespace tamblor
