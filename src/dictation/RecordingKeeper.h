#pragma once

#include "input/AudioRecorder.h"

#include <QUuid>

#include <memory>

namespace tamblor {

// Where the recordings of unfinished dictations are kept while the program runs: the app shell
// writes each to the state folder, so that a quit or a crash in the middle loses none of them and
// the next start can offer them again. Called on the main thread; never blocks it.
class RecordingKeeper {
public:
    virtual ~RecordingKeeper() = default;

    // A dictation whose recording this is has not finished yet: the recording is kept from now on.
    virtual void keep(const QUuid& id, std::shared_ptr<const AudioRecorder::Samples> samples) = 0;
    // Its dictation has finished (or it is no longer kept): nothing of it stays.
    virtual void release(const QUuid& id) = 0;
};

} // namespace tamblor
