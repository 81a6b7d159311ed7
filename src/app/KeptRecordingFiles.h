#pragma once

#include "dictation/RecordingFacts.h"
#include "input/AudioRecorder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The files of the kept recordings in the state folder: "kept-recording-<milliseconds>-<n>.wav",
// each a WAV as the program writes it (16-bit mono at 16 kHz), and the single
// "kept-recording.wav" of earlier versions. Beside a recording, "kept-recording-<…>.json" says what
// it is when it is more than a dictation's recording (a note's, or one whose text went in only in
// part): {"kind": "note", "appendTo": "<UUID>"} or {"kind": "dictation", "text": "…", "typed": n}.
// A recording without one is a dictation's, as those of earlier versions are. The description is
// written before its recording and removed after it, so a recording never stands without the
// description it had. Whatever else stands under such a name is no recording to offer: it is
// refused when the files are read. Any thread.
namespace KeptRecordingFiles {

// The name of the n-th recording kept in this run, at this time (names sort oldest first).
std::string name(std::chrono::system_clock::time_point at, std::uint32_t n);
// Whether a file name in the state folder is a kept recording's.
bool isKept(std::string_view name);
// The name of the description beside a kept recording.
std::string factsName(std::string_view recordingName);
// Whether a file name in the state folder is a kept recording's description.
bool isFacts(std::string_view name);
// The description's text; none for a plain dictation's recording, which has none.
std::optional<std::string> encode(const RecordingFacts& facts);
// Throws Error naming what is wrong.
RecordingFacts decodeFacts(std::string_view text);
// The most a kept file may hold: the WAV of the longest recording the program makes, with a
// second to spare.
std::uintmax_t longestBytes(double longestRecordingSeconds);

struct Restored {
    std::string name;
    AudioRecorder::Samples samples;
    RecordingFacts facts;
};

// Reads the newest `keepAtMost` kept recordings in `folder` (handed back oldest first, each with
// its description), leaving out the names in `skip`. Each file is opened without following a link
// and without blocking, only as a regular file of at most `longestBytes` (a description of at most
// a few megabytes), and decoded as the program writes them; the files of any other are removed (a
// folder stays where it is), with one log line saying why, and so is a description without its
// recording. The recordings older than those read are removed unread, one log line each. Also
// removes what writes cut off by a crash left. Never throws.
std::vector<Restored> restore(const std::filesystem::path& folder,
    std::uintmax_t longestBytes,
    const std::set<std::string>& skip,
    std::size_t keepAtMost);

// The samples of a WAV as the program writes it; throws Error naming what is wrong.
AudioRecorder::Samples decode(std::string_view wav);

} // namespace KeptRecordingFiles
} // namespace tamblor
