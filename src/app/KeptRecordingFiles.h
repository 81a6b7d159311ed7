#pragma once

#include "input/AudioRecorder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The files of the kept recordings in the state folder: "kept-recording-<milliseconds>-<n>.wav",
// each a WAV as the program writes it (16-bit mono at 16 kHz), and the single
// "kept-recording.wav" of earlier versions. Whatever else stands under such a name is no recording
// to offer: it is refused when the files are read. Any thread.
namespace KeptRecordingFiles {

// The name of the n-th recording kept in this run, at this time (names sort oldest first).
std::string name(std::chrono::system_clock::time_point at, std::uint32_t n);
// Whether a file name in the state folder is a kept recording's.
bool isKept(std::string_view name);
// The most a kept file may hold: the WAV of the longest recording the program makes, with a
// second to spare.
std::uintmax_t longestBytes(double longestRecordingSeconds);

struct Restored {
    std::string name;
    AudioRecorder::Samples samples;
};

// Reads the newest `keepAtMost` kept recordings in `folder` (handed back oldest first), leaving out
// the names in `skip`. Each is opened without following a link and without blocking, only as a
// regular file of at most `longestBytes`, and decoded as the program writes them; the file of any
// other is removed (a folder stays where it is), with one log line saying why. The recordings older
// than those read are removed unread, one log line each. Also removes what writes cut off by a crash
// left. Never throws.
std::vector<Restored> restore(const std::filesystem::path& folder,
    std::uintmax_t longestBytes,
    const std::set<std::string>& skip,
    std::size_t keepAtMost);

// The samples of a WAV as the program writes it; throws Error naming what is wrong.
AudioRecorder::Samples decode(std::string_view wav);

} // namespace KeptRecordingFiles
} // namespace tamblor
