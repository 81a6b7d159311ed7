#include "recognition/SpeechPlaces.h"

#include "settings/Paths.h"
#include "support/ProgramLayout.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {
namespace {

// A folder we own, 0700, that is not a symbolic link.
bool isPrivateFolder(const std::filesystem::path& folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0;
}

std::filesystem::path makePrivateTempDir()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "tamblor";
        ::mkdir(folder.c_str(), 0700);
        if (isPrivateFolder(folder))
            return folder;
    }
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error)
        temp = "/tmp";
    // One folder per user, so the next start finds (and removes) what a killed run left there.
    const std::filesystem::path own = temp / ("tamblor-" + std::to_string(::getuid()));
    ::mkdir(own.c_str(), 0700);
    if (isPrivateFolder(own))
        return own;
    // Someone else holds that name: a fresh folder of our own.
    std::string pattern = (temp / "tamblor-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        return pattern;
    return std::filesystem::temp_directory_path(error);
}

} // namespace

SpeechPlaces SpeechPlaces::forThisProcess()
{
    SpeechPlaces places;
    // Below the program's own root, wherever it was installed or moved to.
    if (const std::filesystem::path& root = ProgramLayout::root(); !root.empty()) {
        places.toolsDir = root / ProgramLayout::partsFolder;
        places.bundledModelsDir = root / ProgramLayout::dataFolder / "models";
    }
    places.modelsDir = Paths::modelsDir();
    places.tempDir = privateTempDir();
    if (const char* path = std::getenv("PATH"))
        places.searchPath = path;
    return places;
}

std::filesystem::path SpeechPlaces::privateTempDir()
{
    static const std::filesystem::path folder = makePrivateTempDir();
    return folder;
}

} // namespace tamblor
