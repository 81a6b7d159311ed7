// The release script's output is what the updater installs.
#include "update/AppUpdater.h"

#include "settings/TestHome.h"
#include "standins/UpdateStandinRelease.h"
#include "support/Files.h"
#include "update/UpdateFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
namespace fs = std::filesystem;

namespace {

class ReleaseScriptTest : public ::testing::Test {
protected:
    ReleaseScriptTest()
    {
        TestHome::get().reset();
        std::string pattern = (fs::temp_directory_path() / "tamblor-release-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's, so it needs a buffer it may change.
        // canonical() resolves links in the temporary folder's own path.
        root = fs::canonical(::mkdtemp(pattern.data()));
        key.writePrivateKey(root / "release.pem");
        test::TestBundle::make("1.0", root / "marker").install(root / "apps" / "Tamblor");
        test::TestBundle::make("1.1", root / "marker").install(root / "build" / "Tamblor");
    }
    ~ReleaseScriptTest() override { fs::remove_all(root); }

    int makeRelease() const
    {
        // The redirection of errors comes after that of the output, so both land in printed, where
        // the tests look for the script's refusals.
        const std::string command = "'" + tamblor::testSourceDir() + "/scripts/make-update-release' '"
            + (root / "build" / "Tamblor").string() + "' '" + (root / "release.pem").string() + "' '"
            + (root / "out").string() + "' https://www.example.invalid/downloads/Tamblor-1.1.tar.xz >'"
            + (root / "printed").string() + "' 2>&1";
        // This is the shell's wait status and not the plain exit code (an exit with 1 gives 256 on
        // Linux), so callers only compare it with 0.
        return std::system(command.c_str());
    }

    fs::path root;
    test::ReleaseKey key;
};

TEST_F(ReleaseScriptTest, ItsArchiveAndDocumentInstall)
{
    // Names that sort before MANIFEST: the archive still starts with it and its signature.
    Files::writeAtomically(root / "build" / "Tamblor" / "COPYING", "licence\n");
    fs::create_directories(root / "build" / "Tamblor" / "Licenses");
    Files::writeAtomically(root / "build" / "Tamblor" / "Licenses" / "whisper.txt", "MIT\n");
    ASSERT_EQ(makeRelease(), 0) << Files::readIfPresent(root / "printed").value_or("");
    const fs::path archive = root / "out" / "Tamblor-1.1.tar.xz";
    const std::string document = Files::read(root / "out" / "version.json");
    // printed also holds the error output, so equality means that the script said nothing besides
    // the document.
    EXPECT_EQ(Files::read(root / "printed"), document);
    const auto package = AppUpdater::parsePackage(document, UpdateService{"example.invalid", {}, {}});
    ASSERT_TRUE(package.has_value()) << document;
    EXPECT_EQ(package->version, "1.1");
    EXPECT_EQ(package->file, "https://www.example.invalid/downloads/Tamblor-1.1.tar.xz");
    EXPECT_EQ(package->sha256, UpdateFiles::fileSha256(archive));

    AppUpdater::install(archive, "1.1", root / "apps" / "Tamblor", key.publicKeyText(), {});
    EXPECT_EQ(RunningCopy::bundleVersion(root / "apps" / "Tamblor" / "bundle.json"), "1.1");
    EXPECT_EQ(Files::read(root / "apps" / "Tamblor" / "share" / "tamblor" / "notes.txt"), "Tamblor 1.1 notes\n");
    EXPECT_EQ(Files::read(root / "apps" / "Tamblor" / "Licenses" / "whisper.txt"), "MIT\n");
    EXPECT_TRUE(Files::read(root / "apps" / "Tamblor" / "MANIFEST").starts_with("tamblor-manifest 2\nversion 1.1\n"));
}

TEST_F(ReleaseScriptTest, RefusesWhatTheUpdaterWouldRefuse)
{
    fs::create_symlink("/etc/passwd", root / "build" / "Tamblor" / "bin" / "link");
    EXPECT_NE(makeRelease(), 0);
    // Without the link, only the set-user-ID bit added next can cause the second refusal.
    fs::remove(root / "build" / "Tamblor" / "bin" / "link");
    fs::permissions(root / "build" / "Tamblor" / "bin" / "tamblor", fs::perms::set_uid, fs::perm_options::add);
    EXPECT_NE(makeRelease(), 0);
    EXPECT_FALSE(fs::exists(root / "out" / "version.json"));
}

// The program refuses to start with parts of different builds: the script refuses to release them.
TEST_F(ReleaseScriptTest, RefusesAProgramWithoutAPartOrWithPartsOfTwoBuilds)
{
    const fs::path part = root / "build" / "Tamblor" / "libexec" / "tamblor" / "tamblor-desktop";
    struct Row {
        std::optional<std::string> contents;
        std::string message;
    };
    for (const Row& row : {
             Row{std::nullopt, "make-update-release: the install folder has no libexec/tamblor/tamblor-desktop\n"},
             Row{"#!/bin/sh\nexit 0\n",
                 "make-update-release: libexec/tamblor/tamblor-desktop carries no build identity\n"},
             Row{"#!/bin/sh\n# tamblor build " + std::string(64, 'b') + "\n",
                 "make-update-release: bin/tamblor, libexec/tamblor/tamblor-cli and libexec/tamblor/tamblor-desktop "
                 "are not of one build\n"},
         }) {
        // The first row takes the real part away. Removing a file that is already absent is no
        // error, so the second row passes here too, and a row without contents leaves the part
        // missing.
        fs::remove(part);
        if (row.contents) {
            Files::writeAtomically(part, *row.contents);
            fs::permissions(part, static_cast<fs::perms>(0755));
        }
        EXPECT_NE(makeRelease(), 0);
        // Each run overwrites printed, so it holds this row's message alone.
        EXPECT_EQ(Files::readIfPresent(root / "printed").value_or(""), row.message);
        EXPECT_FALSE(fs::exists(root / "out" / "version.json"));
    }
}

} // namespace
