/*
 * Reads and writes the signed file list and checks its signature. Parsing is strict: the text is
 * split into lines, each file line is taken apart from left to right, and one bad line or repeated
 * path refuses the whole manifest. Writing uses the same header and field order, so its output can
 * be parsed again. Verification works on the text's bytes and doesn't depend on parsing.
 */
#include "update/UpdateManifest.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <charconv>
#include <memory>
#include <vector>

namespace tamblor {
namespace {

constexpr std::string_view header = "tamblor-manifest 2";

bool isLowerHex(std::string_view text)
{
    // Empty text passes too, so the caller has to fix the length itself.
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<unsigned> octalMode(std::string_view text)
{
    // Exactly four digits, so the value is at most 07777 and needs no overflow check; "0755" gives
    // 7*64 + 5*8 + 5 = 493.
    if (text.size() != 4 || text.find_first_not_of("01234567") != std::string_view::npos)
        return std::nullopt;
    unsigned mode = 0;
    for (const char digit : text)
        mode = mode * 8 + static_cast<unsigned>(digit - '0');
    return mode;
}

// Decimal digits without a leading zero, up to maxFileSize.
std::optional<std::uint64_t> decimalSize(std::string_view text)
{
    // maxFileSize, 1099511627776, has 13 digits, so longer text can be refused before conversion.
    // "0" is accepted and "007" is not, which leaves one spelling for each size.
    if (text.empty() || text.size() > 13 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size() || size > UpdateManifest::maxFileSize)
        return std::nullopt;
    return size;
}

// "file MMMM SIZE <hex> path" → the path and the file.
std::optional<std::pair<std::string, UpdateManifest::File>> fileLine(std::string_view line)
{
    // The prefix and at least five more characters must be there, so that reading line[4] below
    // stays in range.
    if (!line.starts_with("file ") || line.size() < 5 + 5)
        return std::nullopt;
    line.remove_prefix(5);
    const auto mode = octalMode(line.substr(0, 4));
    if (!mode || line[4] != ' ')
        return std::nullopt;
    line.remove_prefix(5);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto size = decimalSize(line.substr(0, space));
    if (!size)
        return std::nullopt;
    line.remove_prefix(space + 1);
    // 64 digest digits and a space; an empty path after them is refused by isSafePath.
    if (line.size() < 65)
        return std::nullopt;
    const std::string_view digest = line.substr(0, 64);
    if (!isLowerHex(digest) || line[64] != ' ')
        return std::nullopt;
    // The path is the rest of the line, so it may contain spaces.
    const std::string_view path = line.substr(65);
    if (!UpdateManifest::isSafePath(path) || path == "MANIFEST" || path == "MANIFEST.sig")
        return std::nullopt;
    return std::make_pair(std::string(path), UpdateManifest::File{std::string(digest), *mode, *size});
}

// The bytes of base64 text (line breaks and spaces ignored); nothing when it isn't base64.
std::vector<unsigned char> base64Decoded(std::string_view text)
{
    std::string compact;
    for (const char c : text)
        if (c != '\n' && c != '\r' && c != ' ')
            compact += c;
    if (compact.empty() || compact.size() % 4 != 0)
        return {};
    // At most two "=" of padding, and only at the end.
    const std::size_t padding = compact.size() - (compact.find_last_not_of('=') + 1);
    // The first "=" must lie where the trailing run begins, so "AB=C" is refused, as is a text of
    // "=" alone.
    if (padding > 2 || compact.find('=') < compact.size() - padding)
        return {};
    // Four characters become three bytes, padding included: a 44-byte key is 60 characters with
    // one "=", decodes to 45 bytes and is cut back to 44.
    std::vector<unsigned char> bytes(compact.size() / 4 * 3);
    const int length = EVP_DecodeBlock(
        bytes.data(), reinterpret_cast<const unsigned char*>(compact.data()), static_cast<int>(compact.size()));
    if (length < 0 || static_cast<std::size_t>(length) != bytes.size())
        return {};
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

} // namespace

bool UpdateManifest::isSafePath(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    // A line break inside a path would split its manifest line in two, and a NUL would end the
    // name early in system calls.
    for (const char c : path)
        if (c == '\0' || c == '\n' || c == '\r')
            return false;
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // Whole parts are compared, so "a..b" passes while "a/../b" doesn't. A trailing slash
        // leaves an empty last part and is refused as well.
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

std::optional<UpdateManifest> UpdateManifest::parse(std::string_view text)
{
    std::vector<std::string_view> lines;
    // A final line break adds no empty line, and a last line without one is still read. An empty
    // line elsewhere reaches fileLine and fails there.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    // A size of 8 is "version " with nothing after it.
    if (lines.size() < 2 || lines[0] != header || !lines[1].starts_with("version ") || lines[1].size() == 8)
        return std::nullopt;
    UpdateManifest manifest;
    manifest.version = std::string(lines[1].substr(8));
    for (std::size_t i = 2; i < lines.size(); ++i) {
        auto file = fileLine(lines[i]);
        // emplace reports false for a path already in the map, so a duplicate is refused rather
        // than silently dropped.
        if (!file || !manifest.files.emplace(std::move(*file)).second)
            return std::nullopt;
    }
    return manifest;
}

std::string UpdateManifest::text() const
{
    std::string out = std::string(header) + "\nversion " + version + "\n";
    for (const auto& [path, file] : files)
        out += fmt::format("file {:04o} {} {} {}\n", file.mode, file.size, file.sha256, path);
    return out;
}

std::set<std::string> UpdateManifest::folders() const
{
    std::set<std::string> found;
    // Cuts the path at each slash: "share/tamblor/a.png" gives "share" and "share/tamblor". The
    // set keeps a folder shared by several files once.
    for (const auto& [path, file] : files)
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            found.insert(path.substr(0, slash));
    return found;
}

std::optional<bool>
ManifestSignature::verify(std::string_view text, std::string_view signature, std::string_view publicKey)
{
    const std::vector<unsigned char> der = base64Decoded(publicKey);
    if (der.empty())
        return std::nullopt;
    const unsigned char* cursor = der.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())), EVP_PKEY_free);
    // d2i_PUBKEY moves the cursor past what it read, so bytes left over after the key make it
    // unreadable, as does another key type.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519 || cursor != der.data() + der.size())
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL therefore takes
    // the whole message in one EVP_DigestVerify call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    // Anything but 1, a negative error included, counts as a signature that doesn't match. Nothing
    // is returned only for trouble with the key or the setup above.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(text.data()), text.size())
        == 1;
}

} // namespace tamblor
