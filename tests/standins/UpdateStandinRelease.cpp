/*
 * Makes signed releases of the program for the update tests, with keys and files created while a
 * test runs. A TestBundle holds files by path, from which it derives a manifest, a list of archive
 * entries or an installed folder. A ReleaseKey signs the manifest's text, and writeArchive() turns
 * a list of entries, including unusual ones, into a compressed archive. snapshotOf() describes a
 * folder as text, so that a test can compare its state before and after a step. A failed key or
 * archive step that is checked here throws through require(), which ends the test with a message.
 */
#include "standins/UpdateStandinRelease.h"

#include "support/Files.h"
#include "update/UpdateFiles.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include <sys/stat.h>

namespace tamblor::test {
namespace {

void require(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("test release: " + what);
}

std::string base64(const unsigned char* data, std::size_t size)
{
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. 44 bytes make 15 groups, so the buffer has 61 characters and the
    // resize below leaves 60.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace

struct ReleaseKey::Impl {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ~Impl() { EVP_PKEY_free(key); }
};

ReleaseKey::ReleaseKey()
    : m_impl(std::make_unique<Impl>())
{
    // The destructor of Impl still runs when this throws, because m_impl is already built;
    // EVP_PKEY_free accepts null.
    require(m_impl->key != nullptr, "no key");
}

ReleaseKey::~ReleaseKey() = default;

std::string ReleaseKey::publicKeyText() const
{
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself, so it must go back
    // through OPENSSL_free.
    const int length = i2d_PUBKEY(m_impl->key, &der);
    require(length > 0, "can't encode the public key");
    std::string text = base64(der, static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return text;
}

std::string ReleaseKey::sign(std::string_view bytes) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Ed25519 takes no separate digest, hence the null digest type, and signs the whole message in
    // one call. The length goes in as the room available and comes out as the size written.
    const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_impl->key) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
            == 1;
    // Freed before the check, so that a failed signature doesn't leak the context when require()
    // throws.
    EVP_MD_CTX_free(context);
    require(ok && length == 64, "can't sign");
    return signature;
}

void ReleaseKey::writePrivateKey(const std::filesystem::path& file) const
{
    FILE* out = std::fopen(file.c_str(), "w");
    require(out != nullptr, "can't write the key");
    // No cipher and no passphrase: the PEM file holds the key unencrypted, so a script can read it
    // without a prompt.
    const bool ok = PEM_write_PrivateKey(out, m_impl->key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(out);
    require(ok, "can't write the key");
}

void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries)
{
    archive* writer = archive_write_new();
    archive_write_add_filter_xz(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_set_options(writer, "xz:compression-level=1");
    require(archive_write_open_filename(writer, file.c_str()) == ARCHIVE_OK, "can't write " + file.string());
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        // A fixed time keeps the entries' dates independent of when the test runs.
        archive_entry_set_mtime(entry, 1700000000, 0);
        archive_entry_set_perm(entry, item.mode);
        // Zero is right for folders, links and the fifo, which carry no data; the two cases with
        // data set their own size below.
        archive_entry_set_size(entry, 0);
        switch (item.type) {
        case ArchiveEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.contents.size()));
            break;
        case ArchiveEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.contents.c_str());
            break;
        case ArchiveEntry::Type::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        case ArchiveEntry::Type::hardLink:
            // A hard link is a regular entry that names another entry's path and has no data of
            // its own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.contents.c_str());
            break;
        case ArchiveEntry::Type::sparse:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size counts the hole too: a hole of 4096 and 10 bytes of contents give 4106,
            // with one data region of length 10 at offset 4096.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.hole + item.contents.size()));
            archive_entry_sparse_add_entry(
                entry, static_cast<la_int64_t>(item.hole), static_cast<la_int64_t>(item.contents.size()));
            break;
        }
        if (!item.attribute.empty())
            archive_entry_xattr_add_entry(entry, "user.padding", item.attribute.data(), item.attribute.size());
        // Warnings are let through; only results below ARCHIVE_WARN stop the test. The message is
        // built inside the branch because archive_error_string() may be null when there was no
        // error.
        if (archive_write_header(writer, entry) < ARCHIVE_WARN)
            require(false, std::string("can't write ") + item.name + ": " + archive_error_string(writer));
        const bool hasData = item.type == ArchiveEntry::Type::file || item.type == ArchiveEntry::Type::sparse;
        if (hasData && !item.contents.empty())
            archive_write_data(writer, item.contents.data(), item.contents.size());
        archive_entry_free(entry);
    }
    // Closing writes what the xz filter still holds, so a full disk may show only here.
    require(archive_write_close(writer) == ARCHIVE_OK, "can't finish " + file.string());
    archive_write_free(writer);
}

TestBundle TestBundle::make(const std::string& version, const std::filesystem::path& marker)
{
    TestBundle bundle;
    bundle.version = version;
    // The shell expands $0 when the script runs, so the marker tells which copy was started. The
    // marker's path stands in single quotes and must not contain one.
    bundle.files["bin/tamblor"]
        = {program("echo \"$0 " + version + "\" >> '" + marker.string() + "'\n" + sayStarted()), 0755};
    bundle.files["libexec/tamblor/tamblor-cli"] = {program("exit 0\n"), 0755};
    bundle.files["libexec/tamblor/tamblor-desktop"] = {program("exit 0\n"), 0755};
    // Written out instead of through program(), so this one carries no build line.
    bundle.files["libexec/tamblor/whisper-cli"] = {"#!/bin/sh\nexit 0\n", 0755};
    bundle.files["share/tamblor/notes.txt"] = {"Tamblor " + version + " notes\n", 0644};
    bundle.files["bundle.json"] = {R"({"id": "local.corvela.app", "version": ")" + version + "\"}\n", 0644};
    return bundle;
}

std::string TestBundle::program(const std::string& body)
{
    // The program's executables carry one build's identity, as the built ones do.
    return "#!/bin/sh\n# tamblor build " + std::string(64, 'a') + "\n" + body;
}

std::string TestBundle::sayStarted()
{
    // Does nothing when the variable is unset or empty. With the value 7, eval makes the shell run
    // "echo started >&7".
    return "[ -z \"$TAMBLOR_READY_FD\" ] || eval \"echo started >&$TAMBLOR_READY_FD\"\n";
}

UpdateManifest TestBundle::manifest() const
{
    UpdateManifest manifest;
    manifest.version = version;
    for (const auto& [path, file] : files)
        manifest.files[path] = {Sha256::of(file.contents), file.mode, file.contents.size()};
    return manifest;
}

std::vector<ArchiveEntry> TestBundle::archiveEntries(const ReleaseKey& key, const std::string& folder) const
{
    // The same string is signed and stored as MANIFEST; the signature covers these exact bytes.
    const std::string text = manifest().text();
    std::vector<ArchiveEntry> entries{{folder + "/", ArchiveEntry::Type::folder, {}, 0755},
        {folder + "/MANIFEST", ArchiveEntry::Type::file, text, 0644},
        {folder + "/MANIFEST.sig", ArchiveEntry::Type::file, key.sign(text), 0644}};
    // Folders come before the files, so each file's parent is already there when entries are
    // unpacked in order.
    for (const std::string& sub : manifest().folders())
        entries.push_back({folder + "/" + sub + "/", ArchiveEntry::Type::folder, {}, 0755});
    for (const auto& [path, file] : files)
        entries.push_back({folder + "/" + path, ArchiveEntry::Type::file, file.contents, file.mode});
    return entries;
}

void TestBundle::install(const std::filesystem::path& folder) const
{
    for (const auto& [path, file] : files) {
        std::filesystem::create_directories((folder / path).parent_path());
        Files::writeAtomically(folder / path, file.contents);
        // Set after the write, since the scripts need their execute bits. Only the bundle's own
        // files are installed, without MANIFEST or its signature.
        std::filesystem::permissions(folder / path, static_cast<std::filesystem::perms>(file.mode));
    }
}

std::map<std::string, std::string> snapshotOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // lstat describes a link itself, not its target. A file with mode 0644 and contents "x"
        // becomes "100644 x"; times and owners are left out, so they can't make two snapshots
        // differ.
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string description = fmt::format("{:o} ", status.st_mode);
        if (S_ISREG(status.st_mode))
            description += Files::read(entry.path());
        else if (S_ISLNK(status.st_mode))
            description += std::filesystem::read_symlink(entry.path()).string();
        snapshot[std::filesystem::relative(entry.path(), folder).string()] = description;
    }
    return snapshot;
}

} // namespace tamblor::test
