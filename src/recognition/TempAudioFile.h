#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tamblor {

// A WAV image handed to a transcriber: written to `folder` as prefix + a new UUID + ".wav",
// created 0600 and exclusively (never through a link), removed when the object goes, whatever
// the outcome. The object holds a lock on its file while it lives, so that a sweep of leftovers
// (removeLeftovers) in this or another process never takes it away. Throws FileError when it
// cannot be written.
class TempAudioFile final {
public:
    TempAudioFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view bytes);
    ~TempAudioFile();
    TempAudioFile(const TempAudioFile&) = delete;
    TempAudioFile& operator=(const TempAudioFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Removes the audio files that processes which ended without removing theirs (killed, or
    // stopped mid-transcription) left in `folder`: regular files of this user named "corvela-" …
    // ".wav" that no TempAudioFile holds. Nothing else is touched. Returns how many were removed.
    static std::size_t removeLeftovers(const std::filesystem::path& folder);
    // removeLeftovers, and a log line when it removed any. Every run of the program starts so.
    static void sweep(const std::filesystem::path& folder);
    // Removes the file of every TempAudioFile of this process now: for a signal that ends the
    // process before their owners can. Async-signal-safe; the objects still remove nothing else.
    static void removeAllNow();

private:
    std::filesystem::path m_path;
    int m_fd = -1; // open and locked for the object's life
    int m_slot = -1; // where removeAllNow() finds the path
};

} // namespace tamblor
