#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The copy of the program that runs: its install folder and its version. An install folder is a
// user-owned folder such as ~/.local/opt/Tamblor holding the program in its layout
// (support/ProgramLayout.h: bin/tamblor, its parts and the whisper tools in libexec/tamblor, the
// sounds in share/tamblor) and "bundle.json" ({"id": …, "version": …}); a build tree or a system
// install (/usr/bin/tamblor) has no bundle.json.
struct RunningCopy {
    // The program file, with every link resolved.
    std::filesystem::path executable;
    // The program's root, which the self-update replaces as a whole: …/Tamblor for
    // …/Tamblor/bin/tamblor and for …/Tamblor/libexec/tamblor/tamblor-desktop.
    std::filesystem::path installFolder;
    // bundle.json's "version" text, else the version the program was built as.
    std::string version;

    // This process (read once).
    static const RunningCopy& thisProcess();
    // The copy whose program file is `executable`.
    static RunningCopy at(const std::filesystem::path& executable);
    // The "version" text of a bundle.json, or nothing when the file can't be read, isn't a JSON
    // object or holds no version text.
    static std::optional<std::string> bundleVersion(const std::filesystem::path& bundleFile);
    // The same, of bundle.json's text.
    static std::optional<std::string> versionOf(std::string_view bundleText);
    // The version the program was built as.
    static std::string builtVersion();
};

} // namespace tamblor
