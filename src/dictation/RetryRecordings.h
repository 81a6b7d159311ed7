#pragma once

#include "dictation/RecordingKeeper.h"
#include "input/AudioRecorder.h"

#include <QUuid>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamblor {

// The recording "Retry Last Recording" transcribes again, and the recordings of every dictation
// not yet finished. The last recording is the last ordinary dictation's, or the one whose
// transcription failed last. Besides it, each dictation that hasn't finished keeps its recording,
// oldest first (at most `limit`): while its job runs, after its transcription failed or its
// microphone stopped, and while the text it left in the inbox waits for a save that works. The
// keeper (the app shell) holds each on disk from the moment it is kept until its dictation has
// finished. When the last recording's dictation finishes, the oldest other one that waits for a
// retry becomes the last recording, so Retry offers each in turn. Main thread only; owned by the
// dictation controller.
class RetryRecordings final {
public:
    using Samples = AudioRecorder::Samples;

    // How a dictation's job ended, for its recording.
    enum class End {
        finished, // its text was delivered, there was nothing to deliver, or it was cancelled
        failed, // not transcribed: it waits for a retry
        waitsForInbox, // its text is in an inbox that couldn't be saved yet
    };

    static constexpr std::size_t limit = 5;

    // Told of each recording kept and let go; none keeps them in memory only.
    void setKeeper(RecordingKeeper* keeper) { m_keeper = keeper; }

    const std::optional<Samples>& last() const { return m_last; }
    const QUuid& lastID() const { return m_lastID; }
    // These samples become the last recording (that alone keeps nothing).
    void setLast(Samples samples, const QUuid& id);

    // A dictation's job starts on this recording (a new one or a retry): kept until the job ends.
    void jobStarted(const QUuid& id, const Samples& samples);
    void jobEnded(const QUuid& id, End end);
    // A recording that no job took (its microphone stopped): kept for a retry.
    void waitForRetry(const QUuid& id, const Samples& samples);
    // The inbox has written what this recording's dictation left in it.
    void inboxSaved(const QUuid& id);
    // What an earlier run kept, oldest first, each already on the keeper's disk: they wait for a
    // retry, before every recording of this run (the oldest let go past `limit`). The oldest still
    // kept becomes the last recording when this run has none yet, or its dictation has finished.
    void restored(std::vector<std::pair<QUuid, Samples>> recordings);

    // The recordings kept now, oldest first.
    std::vector<QUuid> kept() const;

private:
    enum class Stage { running, waitsForRetry, waitsForInbox };
    struct Entry {
        QUuid id;
        std::shared_ptr<const Samples> samples;
        Stage stage = Stage::running;
        // The inbox wrote its text while the job still ran.
        bool inboxSaved = false;
    };

    Entry* find(const QUuid& id);
    // Makes room for one more, letting go of the oldest that no job runs on (else the oldest).
    void makeRoom();
    void remove(const QUuid& id);
    // After a dictation finished: when it was the last recording's, the oldest recording that waits
    // for a retry takes its place.
    void finished(const QUuid& id);

    RecordingKeeper* m_keeper = nullptr;
    std::optional<Samples> m_last;
    QUuid m_lastID = QUuid::createUuid();
    std::vector<Entry> m_entries;
};

} // namespace tamblor
