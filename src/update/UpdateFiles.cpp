/*
 * Hashes data, makes random names and work folders, and removes whole trees. The digest of bytes
 * in memory and that of a file drive the same hasher: construct it, add the pieces in order, then
 * take the hex text once. Tree removal opens the parent folder, then works relative to open folder
 * descriptors and calls itself for what each folder holds. Removal returns its error as a code,
 * while the other file work throws FileError.
 */
#include "update/UpdateFiles.h"

#include "support/Files.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {

struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes)
{
    EVP_DigestUpdate(m_context->context, bytes.data(), bytes.size());
}

std::string Sha256::hex()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->context, digest.data(), &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

std::string Sha256::of(std::string_view bytes)
{
    Sha256 hasher;
    hasher.add(bytes);
    return hasher.hex();
}

namespace {

std::string systemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Removes `name` inside the open folder `parent`, depth first, never following a link.
int removeAt(int parent, const char* name)
{
    // Without AT_REMOVEDIR this removes a file or a link itself but refuses a folder, which is
    // then handled below.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return 0;
    if (errno != EISDIR && errno != EPERM)
        return errno;
    // O_NOFOLLOW makes the open fail if the name is a link by now, so a link's target is never
    // listed.
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errno;
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        // A failed fdopendir leaves the descriptor to its caller, so it's closed here, with errno
        // saved first as close may change it.
        const int error = errno;
        ::close(folder);
        return error;
    }
    // The names are collected before any entry is removed, as readdir needn't list a folder
    // reliably while its content changes.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.emplace_back(entryName);
    }
    // One failure doesn't stop the loop: the other entries are still tried, and the first error is
    // returned.
    int error = 0;
    for (const std::string& entryName : names)
        if (const int failed = removeAt(::dirfd(listing), entryName.c_str()); failed != 0 && error == 0)
            error = failed;
    ::closedir(listing);
    if (error != 0)
        return error;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

} // namespace

std::string UpdateFiles::newUuid()
{
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw FileError("Couldn't make a random name");
    // The masks keep the random low bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

std::filesystem::path UpdateFiles::makeWorkFolder(const std::filesystem::path& parent, const std::string& prefix)
{
    // mkdtemp writes the name it chose over the six X's, so the pattern must be writable and is
    // the new folder's path afterwards.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw FileError(systemError("Couldn't make a folder in " + parent.string(), errno));
    return pattern;
}

std::error_code UpdateFiles::removeTree(const std::filesystem::path& path)
{
    const auto parentPath = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A missing parent means the path is missing too, which counts as removed.
    if (parent < 0)
        return errno == ENOENT ? std::error_code() : std::error_code(errno, std::generic_category());
    const int error = removeAt(parent, path.filename().c_str());
    ::close(parent);
    return error == 0 ? std::error_code() : std::error_code(error, std::generic_category());
}

std::string UpdateFiles::fileSha256(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw FileError(systemError("Couldn't read " + path.string(), errno));
    Sha256 hasher;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            throw FileError(systemError("Couldn't read " + path.string(), error));
        }
        if (count == 0)
            break;
        hasher.add(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    ::close(fd);
    return hasher.hex();
}

} // namespace tamblor
