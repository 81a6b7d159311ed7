// The program installed as distributions ship it: stripped (cmake --install --strip), and in the
// folders a distribution configures (GNUInstallDirs), running from where it lies.
#include "support/Files.h"
#include "CommandOutput.h"
#include "update/BuildIdentities.h"
#include "ElfSections.h"
#include "InstalledBuild.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace tamblor;

namespace {

namespace fs = std::filesystem;

using ProgramRun = test::CommandRun; // its output: standard output and error

class InstallLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tamblor-install-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Runs a program with nothing of our environment but a home folder (so no display).
    ProgramRun run(const fs::path& program, const std::string& arguments) const
    {
        const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + (m_root / "home").string() + " '"
            + program.string() + "' " + arguments + " 2>&1";
        return test::commandRun(command);
    }

    fs::path m_root;
};

bool hasSection(const fs::path& file, const std::string& name)
{
    const std::vector<std::string> sections = test::sectionNames(file);
    return std::find(sections.begin(), sections.end(), name) != sections.end();
}

// The files below a folder, by relative path, in order.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Installed with --strip, every executable (the whisper tools too) loses its symbols and keeps the
// build's identity, which the parts check at each start and the self-update before it swaps.
TEST_F(InstallLayoutTest, AStrippedInstallRunsAndKeepsItsBuildsIdentity)
{
    const fs::path prefix = m_root / "prefix";
    const std::string installed = test::installBuild(prefix, "--strip");
    ASSERT_TRUE(installed.ends_with("installed\n")) << installed;
    const fs::path parts = testPartsDir();
    const struct {
        fs::path installed;
        fs::path built;
    } executables[] = {
        {prefix / "bin" / "tamblor", fs::path(testRuntimeDir()) / "tamblor"},
        {prefix / "libexec" / "tamblor" / "tamblor-cli", parts / "tamblor-cli"},
        {prefix / "libexec" / "tamblor" / "tamblor-desktop", parts / "tamblor-desktop"},
        {prefix / "libexec" / "tamblor" / "whisper-cli", parts / "whisper-cli"},
        {prefix / "libexec" / "tamblor" / "whisper-server", parts / "whisper-server"},
    };
    for (const auto& executable : executables) {
        EXPECT_TRUE(hasSection(executable.installed, ".text"))
            << executable.installed << " isn't read as an executable";
        EXPECT_TRUE(hasSection(executable.built, ".symtab")) << executable.built;
        EXPECT_FALSE(hasSection(executable.installed, ".symtab")) << executable.installed;
        EXPECT_FALSE(hasSection(executable.installed, ".debug_info")) << executable.installed;
        EXPECT_LT(fs::file_size(executable.installed), fs::file_size(executable.built)) << executable.installed;
    }
    EXPECT_NO_THROW(BuildIdentities::checkOneBuild(prefix));
    EXPECT_EQ(BuildIdentities::in(prefix / "bin" / "tamblor"), BuildIdentities::in(executables[0].built));

    const ProgramRun version = run(prefix / "bin" / "tamblor", "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "Tamblor " TAMBLOR_VERSION "\n");
    const ProgramRun check = run(prefix / "bin" / "tamblor", "--check");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("\nwhisper-cli:   " + (prefix / "libexec" / "tamblor" / "whisper-cli").string() + "\n"),
        std::string::npos)
        << check.output;
    const ProgramRun render = run(prefix / "bin" / "tamblor", "--render-panel " + (m_root / "panel").string());
    EXPECT_EQ(render.status, 0) << render.output;
    const ProgramRun whisper = run(prefix / "libexec" / "tamblor" / "whisper-cli", "--help");
    EXPECT_NE(whisper.output.find("usage:"), std::string::npos) << whisper.output;
}

// A distribution configures the folders (LIBEXECDIR /usr/lib and the like, given as absolute paths
// below the prefix) and installs into a staging folder: the program looks for its parts, the
// whisper tools, a speech model shipped with it and its README where they went.
TEST_F(InstallLayoutTest, ADistributionsFoldersAreWhereTheProgramLooks)
{
    const std::string made = test::OtherFoldersBuild::make();
    ASSERT_TRUE(made.ends_with("installed\n")) << made;
    const fs::path usr = m_root / "usr";
    fs::copy(test::OtherFoldersBuild::stage() / "usr", usr, fs::copy_options::recursive);
    const std::string docs = "share/doc/packages/tamblor/";
    EXPECT_EQ(filesBelow(usr),
        (std::vector<std::string>{"bin/tamblor", "lib/tamblor/tamblor-cli", "lib/tamblor/tamblor-desktop",
            "lib/tamblor/whisper-cli", "lib/tamblor/whisper-server", "share/applications/tamblor.desktop",
            docs + "LICENSE", docs + "LICENSE.lucide", docs + "LICENSE.nlohmann-json", docs + "LICENSE.whisper.cpp",
            docs + "README.md", docs + "docs/architecture.md", docs + "docs/behaviour.md", docs + "docs/benchmarks.md",
            docs + "docs/build-times.md", docs + "docs/command-line.md", docs + "docs/panel.md",
            docs + "docs/testing.md", docs + "docs/updates.md", "share/icons/hicolor/scalable/apps/tamblor.svg",
            "share/tamblor-data/tamblor/sounds/Pop.wav", "share/tamblor-data/tamblor/sounds/Tink.wav"}));
    for (const char* executable : {"bin/tamblor", "lib/tamblor/tamblor-cli", "lib/tamblor/tamblor-desktop",
             "lib/tamblor/whisper-cli", "lib/tamblor/whisper-server"}) {
        EXPECT_TRUE(hasSection(usr / executable, ".text")) << executable;
        EXPECT_FALSE(hasSection(usr / executable, ".symtab")) << executable;
    }
    const auto identity = BuildIdentities::in(usr / "bin" / "tamblor");
    EXPECT_EQ(identity.size(), 1u);
    EXPECT_EQ(BuildIdentities::in(usr / "lib" / "tamblor" / "tamblor-desktop"), identity);

    const auto models = usr / "share" / "tamblor-data" / "tamblor" / "models";
    fs::create_directories(models);
    Files::writeAtomically(models / "ggml-small.en-q8_0.bin", "a model shipped with the program");
    const fs::path start = usr / "bin" / "tamblor";
    const ProgramRun version = run(start, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "Tamblor " TAMBLOR_VERSION "\n");
    const ProgramRun check = run(start, "--check");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("\nwhisper-cli:   " + (usr / "lib" / "tamblor" / "whisper-cli").string() + "\n"),
        std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("\nModel:         " + (models / "ggml-small.en-q8_0.bin").string() + " \n"),
        std::string::npos)
        << check.output;
    const ProgramRun help = run(start, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.ends_with("More: " + (usr / "share" / "doc" / "packages" / "tamblor").string()
        + "/README.md and docs/command-line.md beside it\n"))
        << help.output;
    // The desktop part starts from its folder under the start.
    const ProgramRun render = run(start, "--render-panel " + (m_root / "panel").string());
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_TRUE(fs::exists(m_root / "panel" / "pill-notch-compare.png")) << render.output;
    // A part started on its own names the start to run instead.
    const ProgramRun alone = run(usr / "lib" / "tamblor" / "tamblor-cli", "--check");
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.output,
        "Tamblor can't start: " + (usr / "lib" / "tamblor" / "tamblor-cli").string()
            + " is a part of the program; start " + start.string() + "\n");
}

} // namespace
