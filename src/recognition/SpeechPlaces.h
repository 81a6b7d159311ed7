#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamblor {

// Where speech recognition finds its programs and files, and where it writes its temporary
// audio. The app shell uses forThisProcess(); tests point the folders at their own.
struct SpeechPlaces {
    // The program's private folder (<root>/libexec/tamblor, support/ProgramLayout.h): whisper-cli
    // and whisper-server are installed there, beside the program's parts.
    std::filesystem::path toolsDir;
    // Models shipped with the program (<root>/share/tamblor/models); none when unknown.
    std::optional<std::filesystem::path> bundledModelsDir;
    // The user's models folder (Paths::modelsDir()).
    std::filesystem::path modelsDir;
    // Private folder (0700) for the temporary WAV files.
    std::filesystem::path tempDir;
    // The search path whose absolute entries are tried last for whisper-cli.
    std::string searchPath;

    static SpeechPlaces forThisProcess();
    // $XDG_RUNTIME_DIR/tamblor (0700) when usable, else <temp>/tamblor-<uid> (0700, ours), else a
    // fresh mkdtemp folder; made once.
    static std::filesystem::path privateTempDir();
};

} // namespace tamblor
