#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace tamblor {

// SHA-256 over data that arrives in pieces.
class Sha256 final {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the hasher is spent afterwards.
    std::string hex();

    static std::string of(std::string_view bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// File work of the self-updater. None of it follows a symbolic link.
namespace UpdateFiles {

// A fresh random UUID, upper-case hexadecimal with hyphens.
std::string newUuid();
// A new private folder (0700) "<prefix>XXXXXX" in `parent`. Throws FileError.
std::filesystem::path makeWorkFolder(const std::filesystem::path& parent, const std::string& prefix);
// Removes a file, a link (never what it points to) or a folder with everything in it. Missing is
// no error.
std::error_code removeTree(const std::filesystem::path& path);
// The digest of a regular file, read without following a link at its name. Throws FileError.
std::string fileSha256(const std::filesystem::path& path);

} // namespace UpdateFiles
} // namespace tamblor
