#include "update/UpdateArchive.h"

#include "update/UpdateError.h"
#include "update/UpdateFiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {
namespace {

using Kind = BundleListing::Entry::Kind;

constexpr std::size_t blockSize = 64 * 1024;
constexpr std::size_t maxKeptBytes = 4 * 1024 * 1024;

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

Reader openArchive(const std::filesystem::path& path)
{
    Reader reader(archive_read_new());
    if (!reader)
        throw ArchiveError("the archive reader couldn't start");
    archive_read_support_filter_xz(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), blockSize) != ARCHIVE_OK)
        throw ArchiveError(errorOf(reader.get()));
    return reader;
}

// The next entry, or nullptr at the end.
archive_entry* nextEntry(archive* reader)
{
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF)
        return nullptr;
    if (status < ARCHIVE_WARN)
        throw ArchiveError(errorOf(reader));
    return entry;
}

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
        throw UpdateError::notSigned(UpdateError::Mismatch::unsafeName);
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
        return {name, ""};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

Kind kindOf(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return Kind::file;
    case AE_IFDIR:
        return Kind::folder;
    case AE_IFLNK:
        return Kind::link;
    default:
        return Kind::other;
    }
}

// Hashes the entry's data, keeping it when asked (and small enough).
std::string hashData(archive* reader, std::optional<std::string>* kept)
{
    Sha256 hasher;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    std::int64_t expected = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            throw ArchiveError(errorOf(reader));
        // A sparse file's holes read as zeros, as they would on disk.
        for (; expected < offset; ++expected)
            hasher.add(std::string_view("\0", 1));
        const std::string_view bytes(static_cast<const char*>(block), size);
        hasher.add(bytes);
        if (kept && *kept) {
            if ((*kept)->size() + size <= maxKeptBytes)
                (*kept)->append(bytes);
            else
                kept->reset();
        }
        expected = offset + static_cast<std::int64_t>(size);
    }
    return hasher.hex();
}

} // namespace

UpdateArchive::Contents UpdateArchive::read(const std::filesystem::path& archive)
{
    Reader reader = openArchive(archive);
    std::optional<std::string> top;
    bool mixed = false;
    bool topIsFolder = true;
    bool hasBundleFile = false;
    BundleListing listing;
    while (archive_entry* entry = nextEntry(reader.get())) {
        const auto [folder, path] = splitName(entry);
        if (top && *top != folder)
            mixed = true;
        top = folder;
        if (path.empty()) {
            topIsFolder = topIsFolder && kindOf(entry) == Kind::folder;
            continue;
        }
        BundleListing::Entry item;
        item.path = path;
        item.kind = kindOf(entry);
        item.mode = archive_entry_mode(entry) & 07777;
        item.hardLink = archive_entry_hardlink(entry) != nullptr;
        std::optional<std::string> contents;
        if (item.kind == Kind::file && !item.hardLink) {
            if (BundleListing::isKeptFile(path))
                contents.emplace();
            item.sha256 = hashData(reader.get(), &contents);
        }
        hasBundleFile = hasBundleFile || path == "bundle.json";
        listing.add(std::move(item), contents);
    }
    // Everything must sit in the one folder that holds bundle.json.
    if (!top || mixed || !topIsFolder || !hasBundleFile)
        throw UpdateError::noApp();
    return Contents{*top, std::move(listing)};
}

void UpdateArchive::extract(const std::filesystem::path& archive,
    const std::string& folder,
    const UpdateManifest& manifest,
    const std::filesystem::path& destination)
{
    const std::set<std::string> folders = manifest.folders();

    Reader reader = openArchive(archive);
    std::unique_ptr<::archive, WriteDeleter> writer(archive_write_disk_new());
    if (!writer)
        throw ArchiveError("the archive writer couldn't start");
    // Names never climb out (the names written are the manifest's own, already checked, joined to
    // the destination), links on the way are refused, and the modes are exactly the manifest's.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM);

    while (archive_entry* entry = nextEntry(reader.get())) {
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
            throw ArchiveError(errorOf(writer.get()));
        if (kind == Kind::file) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int status = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (status == ARCHIVE_EOF)
                    break;
                if (status < ARCHIVE_WARN)
                    throw ArchiveError(errorOf(reader.get()));
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    throw ArchiveError(errorOf(writer.get()));
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            throw ArchiveError(errorOf(writer.get()));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        throw ArchiveError(errorOf(writer.get()));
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
