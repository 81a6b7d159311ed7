#pragma once

#include "input/AudioRecorder.h"
#include "support/SerialQueue.h"

#include <QUuid>

#include <filesystem>
#include <optional>

namespace tamblor {

class Scheduler;

// The recording of the last dictation, kept on disk from the moment its job starts until its text
// has been handed on, so that a quit or a crash in the middle of the transcription loses nothing:
// the next start offers it through "Retry Last Recording". One file at most, private (0600), in the
// state folder; a newer recording replaces it. Written and removed on a queue of its own, in
// order, so the main thread never waits for the disk. Main thread only.
class KeptRecording final {
public:
    KeptRecording(Scheduler& scheduler, std::filesystem::path file);
    // Finishes the queued writes and removals.
    ~KeptRecording();
    KeptRecording(const KeptRecording&) = delete;
    KeptRecording& operator=(const KeptRecording&) = delete;

    const std::filesystem::path& file() const { return m_file; }

    // At start: the samples an earlier run kept, now known under `id` (logged); nothing when there
    // are none. A file that can't be read is removed. Also removes what a write cut off by a
    // crash left beside the file.
    std::optional<AudioRecorder::Samples> restore(const QUuid& id);
    // The controller's last recording took these samples: they replace what is kept.
    void keep(const AudioRecorder::Samples& samples, const QUuid& id);
    // The dictation of recording `id` has handed its text on: when it is the one kept, the file goes.
    void delivered(const QUuid& id);
    // At quit: logs that a recording stays for the next start, when one does.
    void quitting() const;
    // Blocks until the queued writes and removals are done.
    void flush();

private:
    std::filesystem::path m_file;
    std::optional<QUuid> m_kept; // the recording on disk (or on its way there)
    double m_keptSeconds = 0;
    SerialQueue m_writer; // last: stopped first
};

} // namespace tamblor
