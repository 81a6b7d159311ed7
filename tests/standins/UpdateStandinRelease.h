#pragma once

#include "update/UpdateManifest.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor::test {

// An Ed25519 key pair made at test time, standing in for the developer's release key.
class ReleaseKey final {
public:
    ReleaseKey();
    ~ReleaseKey();
    ReleaseKey(const ReleaseKey&) = delete;
    ReleaseKey& operator=(const ReleaseKey&) = delete;

    // The public key as the build setting holds it (base64 SubjectPublicKeyInfo).
    std::string publicKeyText() const;
    // The 64-byte signature of the bytes.
    std::string sign(std::string_view bytes) const;
    // The private key as a PEM file, for the release script.
    void writePrivateKey(const std::filesystem::path& file) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// One entry of a release archive as a test writes it, also the unusual ones.
struct ArchiveEntry {
    enum class Type { file, folder, symlink, fifo, hardLink, sparse };

    std::string name; // the whole name inside the archive ("Tamblor/bin/tamblor")
    Type type = Type::file;
    std::string contents; // a file's data (a sparse file's, after its hole); the target of a link
    unsigned mode = 0644;
    std::uint64_t hole = 0; // a sparse file's hole, at its start
    std::string attribute{}; // an extended attribute "user.padding", when not empty
};

// Writes a .tar.xz holding the entries in order.
void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

// A small install folder in the program's layout: bin/tamblor (a shell script that appends its own
// path and version to a marker file when run, then says that it has started as the program does),
// the program's two parts libexec/tamblor/tamblor-cli and libexec/tamblor/tamblor-desktop,
// libexec/tamblor/whisper-cli, share/tamblor/notes.txt and bundle.json.
struct TestBundle {
    struct File {
        std::string contents;
        unsigned mode = 0644;
    };

    std::string version;
    std::map<std::string, File> files; // by path inside the install folder

    static TestBundle make(const std::string& version, const std::filesystem::path& marker);
    // An executable of the program's build: a shell script carrying the build's identity, then `body`.
    static std::string program(const std::string& body);
    // The shell line with which a started program says that it has (ReadinessPipe).
    static std::string sayStarted();

    UpdateManifest manifest() const;
    // The release archive's entries, as the release script orders them: the folder, MANIFEST and
    // its signature by `key`, then the folders and files, all inside `folder`.
    std::vector<ArchiveEntry> archiveEntries(const ReleaseKey& key, const std::string& folder = "Tamblor") const;
    // Writes the bundle as an installed folder.
    void install(const std::filesystem::path& folder) const;
};

// A snapshot of a folder: every entry's type, mode and contents (a link's target), by path.
std::map<std::string, std::string> snapshotOf(const std::filesystem::path& folder);

} // namespace tamblor::test
