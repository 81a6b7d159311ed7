#pragma once

#include "dictation/RecordingKeeper.h"
#include "support/Scheduler.h"
#include "support/SerialQueue.h"

#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tamblor {

class DictationController;

// The recordings of the dictations and notes not yet finished, on disk in the state folder, so that
// a quit or a crash mid-dictation loses none of them: each in a private file (0600) of its own from
// the moment the dictation controller keeps it until its job has finished, with what it is beside
// it (KeptRecordingFiles names them). At the next start they are read again and offered, oldest
// first, through "Retry Last Recording" (dictations) and "Retry Note Recording" (notes). Files are
// written, removed and read on a queue of their own, in order, so the main thread never waits for
// the disk. Main thread only.
class KeptRecordings final : public RecordingKeeper {
public:
    KeptRecordings(Scheduler& scheduler, std::filesystem::path folder);
    // Lets go of the controller, then finishes the queued writes and removals.
    ~KeptRecordings() override;
    KeptRecordings(const KeptRecordings&) = delete;
    KeptRecordings& operator=(const KeptRecordings&) = delete;

    // From now on the controller's unfinished dictations are kept here.
    void attach(const std::shared_ptr<DictationController>& controller);
    // Reads what earlier runs kept, off the main thread, and hands it to the controller (logged).
    // A file that is no recording of at most `longestRecordingSeconds` is removed.
    void restore(double longestRecordingSeconds);
    // At quit: nothing is removed from now on (the jobs that quitting cancels have not finished),
    // and once the queued writes are done the log says which recordings stay for the next start,
    // and which couldn't be written. What the jobs still learn of their recordings (how much of a
    // text went in before typing stopped) is written all the same.
    void quitting();
    // Blocks until the queued work is done.
    void flush();

    void
    keep(const QUuid& id, std::shared_ptr<const AudioRecorder::Samples> samples, const RecordingFacts& facts) override;
    void release(const QUuid& id) override;
    void update(const QUuid& id, const RecordingFacts& facts) override;

private:
    // What the queue knows of the files: used on the queue only.
    struct Disk;

    Scheduler& m_scheduler;
    std::filesystem::path m_folder;
    std::weak_ptr<DictationController> m_controller;
    bool m_quitting = false;
    std::uint32_t m_written = 0;
    std::shared_ptr<Disk> m_disk;
    SerialQueue m_queue; // last: stopped first
};

} // namespace tamblor
