#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tamblor {

// A WAV image handed to a transcriber: written to `folder` as prefix + a new UUID + ".wav",
// created 0600 and exclusively (never through a link), removed when the object goes, whatever
// the outcome. Throws FileError when it cannot be written.
class TempAudioFile final {
public:
    TempAudioFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view bytes);
    ~TempAudioFile();
    TempAudioFile(const TempAudioFile&) = delete;
    TempAudioFile& operator=(const TempAudioFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace tamblor
