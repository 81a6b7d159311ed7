#pragma once

#include "platform/Sounds.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct pa_context;

namespace tamblor {

class PulseConnection;

// The program's sounds through PulseAudio's sample cache: each sound file ("Tink.wav") is uploaded
// once on the shared connection and then played by name with pa_context_play_sample, so every
// play is a short stream of its own on the default output.
class PulseSounds final : public Sounds {
public:
    // `folders` are searched in order for "<name>.wav".
    PulseSounds(std::shared_ptr<PulseConnection> connection, std::vector<std::filesystem::path> folders);

    std::optional<std::string> play(const std::string& name, float volume) override;

    // Where the sounds are installed: share/tamblor/sounds below the program's root
    // (support/ProgramLayout.h), wherever the program was installed or moved to.
    static std::vector<std::filesystem::path> installedFolders();

private:
    // Lock held. Uploads the sound's file as the cache entry `sample`; why not, when it fails.
    std::optional<std::string> upload(const std::string& name, const std::string& sample);
    // Lock held. Plays a cached sample; why not, when it fails (noSuchSample: the server has no
    // such entry).
    std::optional<std::string> playCached(const std::string& sample, float volume, bool& noSuchSample);

    std::shared_ptr<PulseConnection> m_connection;
    std::vector<std::filesystem::path> m_folders;
    std::mutex m_mutex; // plays are serial
    pa_context* m_uploadedOn = nullptr; // the connection the uploads below were made on
    std::set<std::string> m_uploaded;
};

} // namespace tamblor
