#include "update/UpdateArchive.h"

#include "update/UpdateError.h"
#include "update/UpdateFiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {
namespace {

using Kind = BundleListing::Entry::Kind;
using Mismatch = UpdateError::Mismatch;

constexpr std::size_t blockSize = 64 * 1024;
// MANIFEST and MANIFEST.sig: anything larger can't be one of ours.
constexpr std::uint64_t maxSignedFileBytes = 4 * 1024 * 1024;
// The tar stream allowed before MANIFEST is checked: the folder, MANIFEST and its signature with
// their headers.
constexpr std::uint64_t prefixBytes = 2 * maxSignedFileBytes + 2 * 1024 * 1024;
// Per entry, its header with room for a long name (a name record or extended header).
constexpr std::uint64_t headerBytes = 4 * 1024;
// The end of the archive and what the reader takes ahead of its need.
constexpr std::uint64_t trailerBytes = 2 * 1024 * 1024;

struct ReadDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriteDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;

std::string errorOf(archive* handle)
{
    const char* text = archive_error_string(handle);
    return text ? text : "the archive couldn't be read";
}

} // namespace

ArchiveError ArchiveError::unwritable(std::string detail, int error)
{
    const std::string reason = error > 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
    return ArchiveError("couldn't write the new version" + reason + ".", std::move(detail));
}

namespace {

std::uint64_t roundedToBlocks(std::uint64_t bytes)
{
    return (bytes + 511) / 512 * 512;
}

// The tar stream that the files and folders a manifest lists fill, headers included.
std::uint64_t listedBytes(const std::string& folder, const UpdateManifest& manifest)
{
    std::uint64_t bytes = 0;
    for (const auto& [path, file] : manifest.files)
        bytes += headerBytes + 2 * (folder.size() + path.size()) + roundedToBlocks(file.size);
    for (const std::string& path : manifest.folders())
        bytes += headerBytes + 2 * (folder.size() + path.size());
    return bytes;
}

// The tar stream of an archive, uncompressed by one reader and handed to the tar reader by
// another, so that no more of it is taken than allowed: the xz format packs a terabyte of
// repeats into a few hundred kilobytes, and reading the tar headers alone can mean reading a lot.
class TarStream final {
public:
    explicit TarStream(const std::filesystem::path& path)
        : m_outer(archive_read_new())
        , m_tar(archive_read_new())
    {
        if (!m_outer || !m_tar)
            throw ArchiveError::unreadable("the archive reader couldn't start");
        archive_read_support_filter_xz(m_outer.get());
        archive_read_support_format_raw(m_outer.get());
        if (archive_read_open_filename(m_outer.get(), path.c_str(), blockSize) != ARCHIVE_OK)
            throw ArchiveError::unreadable(errorOf(m_outer.get()));
        archive_entry* whole = nullptr;
        const int status = archive_read_next_header(m_outer.get(), &whole);
        if (status == ARCHIVE_EOF)
            m_outerDone = true;
        else if (status < ARCHIVE_WARN)
            throw ArchiveError::unreadable(errorOf(m_outer.get()));
        archive_read_support_format_tar(m_tar.get());
        if (archive_read_open(m_tar.get(), this, nullptr, &TarStream::read, nullptr) != ARCHIVE_OK)
            fail();
    }

    TarStream(const TarStream&) = delete;
    TarStream& operator=(const TarStream&) = delete;

    std::uint64_t taken() const { return m_taken; }
    // How much of the tar stream may be taken in all.
    void allow(std::uint64_t bytes) { m_allowed = bytes; }

    // The next entry, or nullptr at the end.
    archive_entry* next()
    {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(m_tar.get(), &entry);
        if (status == ARCHIVE_EOF)
            return nullptr;
        if (status < ARCHIVE_WARN)
            fail();
        return entry;
    }

    // The entry's next block of data; false at its end.
    bool data(const void** block, std::size_t* size, std::int64_t* offset)
    {
        la_int64_t at = 0;
        const int status = archive_read_data_block(m_tar.get(), block, size, &at);
        if (status == ARCHIVE_EOF)
            return false;
        if (status < ARCHIVE_WARN)
            fail();
        *offset = at;
        return true;
    }

private:
    [[noreturn]] void fail() const
    {
        if (m_overdrawn)
            throw UpdateError::notSigned(Mismatch::unaccountedData);
        throw ArchiveError::unreadable(errorOf(m_tar.get()));
    }

    static la_ssize_t read(archive* tar, void* data, const void** buffer)
    {
        auto* self = static_cast<TarStream*>(data);
        std::size_t size = 0;
        while (!self->m_outerDone && size == 0) {
            la_int64_t offset = 0;
            const int status = archive_read_data_block(self->m_outer.get(), buffer, &size, &offset);
            if (status == ARCHIVE_EOF) {
                self->m_outerDone = true;
            } else if (status < ARCHIVE_WARN) {
                archive_set_error(tar, EINVAL, "%s", errorOf(self->m_outer.get()).c_str());
                return -1;
            }
        }
        self->m_taken += size;
        if (self->m_taken > self->m_allowed) {
            self->m_overdrawn = true;
            archive_set_error(tar, EINVAL, "more data than the release's files");
            return -1;
        }
        return static_cast<la_ssize_t>(size);
    }

    Reader m_outer;
    Reader m_tar;
    bool m_outerDone = false;
    bool m_overdrawn = false;
    std::uint64_t m_taken = 0;
    std::uint64_t m_allowed = prefixBytes;
};

// An entry's name split into its top-level folder and the rest ("" for the folder itself).
// Throws for names that could land outside.
std::pair<std::string, std::string> splitName(archive_entry* entry)
{
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw)
        raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    if (archive_entry_filetype(entry) == AE_IFDIR && name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (!UpdateManifest::isSafePath(name))
        throw UpdateError::notSigned(Mismatch::unsafeName);
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
        return {name, ""};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

Kind kindOf(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        // A file with holes: its size says nothing about what reading it costs.
        return archive_entry_sparse_count(entry) > 0 ? Kind::other : Kind::file;
    case AE_IFDIR:
        return Kind::folder;
    case AE_IFLNK:
        return Kind::link;
    default:
        return Kind::other;
    }
}

// What an entry's header says, as the check takes it.
BundleListing::Entry entryOf(archive_entry* entry, std::string path)
{
    BundleListing::Entry item;
    item.path = std::move(path);
    item.kind = kindOf(entry);
    item.mode = archive_entry_mode(entry) & 07777;
    item.hardLink = archive_entry_hardlink(entry) != nullptr;
    item.size = archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    return item;
}

// Hashes the data of a file entry whose header said `size` bytes, keeping them when asked. Data
// that doesn't run from the start to the end without a gap is refused.
std::string hashData(TarStream& stream, std::uint64_t size, std::string* kept)
{
    Sha256 hasher;
    const void* block = nullptr;
    std::size_t length = 0;
    std::int64_t offset = 0;
    std::uint64_t expected = 0;
    while (stream.data(&block, &length, &offset)) {
        if (offset < 0 || static_cast<std::uint64_t>(offset) != expected)
            throw UpdateError::notSigned(Mismatch::notRegular);
        if (length > size - expected)
            throw UpdateError::notSigned(Mismatch::changedFile);
        const std::string_view bytes(static_cast<const char*>(block), length);
        hasher.add(bytes);
        if (kept)
            kept->append(bytes);
        expected += length;
    }
    if (expected != size)
        throw UpdateError::notSigned(Mismatch::changedFile);
    return hasher.hex();
}

// MANIFEST or MANIFEST.sig, read only when its header shows one of ours.
std::optional<std::string> signedFile(TarStream& stream, archive_entry* entry, const std::string& path)
{
    if (path != "MANIFEST" && path != "MANIFEST.sig")
        return std::nullopt;
    const BundleListing::Entry item = entryOf(entry, path);
    if (item.kind != Kind::file || item.hardLink || item.size > maxSignedFileBytes)
        return std::nullopt;
    std::string contents;
    hashData(stream, item.size, &contents);
    return contents;
}

} // namespace

UpdateArchive::Contents
UpdateArchive::check(const std::filesystem::path& archive, std::string_view publicKey, const std::string& version)
{
    TarStream stream(archive);

    // The top-level folder comes first.
    archive_entry* entry = stream.next();
    if (!entry)
        throw UpdateError::noApp();
    const auto [folder, rest] = splitName(entry);
    if (!rest.empty() || kindOf(entry) != Kind::folder)
        throw UpdateError::noApp();

    // Then MANIFEST and its signature, before anything the signature doesn't cover is read.
    std::optional<std::string> manifest;
    std::optional<std::string> signature;
    std::vector<BundleListing::Entry> signedFiles;
    while (!manifest || !signature) {
        entry = stream.next();
        if (!entry)
            throw UpdateError::cannotCheckSignature();
        const auto [top, path] = splitName(entry);
        if (top != folder)
            throw UpdateError::noApp();
        auto contents = signedFile(stream, entry, path);
        std::optional<std::string>& slot = path == "MANIFEST" ? manifest : signature;
        if (!contents || slot)
            throw UpdateError::cannotCheckSignature();
        slot = std::move(contents);
        signedFiles.push_back(entryOf(entry, path));
    }
    BundleCheck check(*manifest, *signature, publicKey, version);
    for (const auto& item : signedFiles)
        check.admit(item);

    // The rest may take no more of the stream than the listed files with their headers.
    stream.allow(stream.taken() + listedBytes(folder, check.manifest()) + trailerBytes);

    std::optional<std::string> bundleFile;
    while ((entry = stream.next())) {
        const auto [top, path] = splitName(entry);
        if (top != folder)
            throw UpdateError::noApp();
        if (path.empty())
            throw UpdateError::notSigned(Mismatch::duplicateEntry);
        const BundleListing::Entry item = entryOf(entry, path);
        check.admit(item);
        if (item.kind != Kind::file)
            continue;
        std::string contents;
        const bool keep = path == "bundle.json" && item.size <= maxSignedFileBytes;
        check.checkDigest(path, hashData(stream, item.size, keep ? &contents : nullptr));
        if (keep)
            bundleFile = std::move(contents);
    }
    // Everything must sit in the one folder that holds bundle.json.
    if (!bundleFile)
        throw UpdateError::noApp();
    check.finish(bundleFile);
    return Contents{folder, check.manifest()};
}

void UpdateArchive::extract(const std::filesystem::path& archive,
    const std::string& folder,
    const UpdateManifest& manifest,
    const std::filesystem::path& destination)
{
    const std::set<std::string> folders = manifest.folders();

    TarStream stream(archive);
    stream.allow(prefixBytes + listedBytes(folder, manifest) + trailerBytes);
    std::unique_ptr<::archive, WriteDeleter> writer(archive_write_disk_new());
    if (!writer)
        throw ArchiveError::unwritable("the archive writer couldn't start", 0);
    // Names never climb out (the names written are the manifest's own, already checked, joined to
    // the destination), links on the way are refused, and the modes are exactly the manifest's.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM);

    while (archive_entry* entry = stream.next()) {
        const auto [top, path] = splitName(entry);
        const Kind kind = kindOf(entry);
        if (top != folder || path.empty() || archive_entry_hardlink(entry) != nullptr)
            continue;
        std::optional<unsigned> mode;
        if (kind == Kind::folder && folders.contains(path))
            mode = 0755;
        else if (kind == Kind::file && (path == "MANIFEST" || path == "MANIFEST.sig"))
            mode = 0644;
        else if (kind == Kind::file && manifest.files.contains(path))
            mode = manifest.files.at(path).mode;
        if (!mode)
            continue; // never written; the check of the copy finds what is missing

        std::unique_ptr<archive_entry, EntryDeleter> out(archive_entry_new());
        archive_entry_set_pathname(out.get(), (destination / path).c_str());
        archive_entry_set_filetype(out.get(), kind == Kind::folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(out.get(), *mode);
        if (kind == Kind::file)
            archive_entry_set_size(out.get(), archive_entry_size(entry));
        if (archive_write_header(writer.get(), out.get()) < ARCHIVE_WARN)
            throw ArchiveError::unwritable(errorOf(writer.get()), archive_errno(writer.get()));
        if (kind == Kind::file) {
            const void* block = nullptr;
            std::size_t size = 0;
            std::int64_t offset = 0;
            while (stream.data(&block, &size, &offset))
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    throw ArchiveError::unwritable(errorOf(writer.get()), archive_errno(writer.get()));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            throw ArchiveError::unwritable(errorOf(writer.get()), archive_errno(writer.get()));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        throw ArchiveError::unwritable(errorOf(writer.get()), archive_errno(writer.get()));
    // Folders the archive didn't list were made with the process's umask.
    for (const std::string& path : folders) {
        const int fd = ::open((destination / path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(fd, 0755);
            ::close(fd);
        }
    }
}

} // namespace tamblor
