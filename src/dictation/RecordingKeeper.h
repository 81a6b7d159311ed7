#pragma once

#include "dictation/RecordingFacts.h"
#include "input/AudioRecorder.h"

#include <QUuid>

#include <memory>

namespace tamblor {

// Where the recordings of unfinished dictations and notes are kept while the program runs: the app
// shell writes each to the state folder, so that a quit or a crash in the middle loses none of them
// and the next start can offer them again. Called on the main thread; never blocks it.
class RecordingKeeper {
public:
    virtual ~RecordingKeeper() = default;

    // A job whose recording this is has not finished yet: the recording is kept from now on, with
    // what it is.
    virtual void
    keep(const QUuid& id, std::shared_ptr<const AudioRecorder::Samples> samples, const RecordingFacts& facts)
        = 0;
    // Its job has finished (or it is no longer kept): nothing of it stays.
    virtual void release(const QUuid& id) = 0;
    // More is known of a kept recording (its text went in only in part): kept with it from now on,
    // also while the program quits.
    virtual void update(const QUuid& id, const RecordingFacts& facts) = 0;
};

} // namespace tamblor
