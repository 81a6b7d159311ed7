#pragma once

#include "dictation/DictationState.h"
#include "dictation/RecordingKind.h"
#include "dictation/RecordingPlan.h"
#include "pill/PillModel.h"

#include <QUuid>

#include <optional>
#include <string>

namespace tamblor {

class DictationJobQueue;
struct Config;
struct DictationTimings;

// What the key gestures (GestureDecisions) read of the dictation controller's shared state, and
// what they ask it to do once they have decided: start a recording of a kind, turn it hands-free,
// finish, drop or cancel it, mark it an edit, polish the selection, mute, arm the send window.
// The controller implements it; a test may stand in for it. Main thread only.
class GestureHost {
public:
    virtual ~GestureHost() = default;

    // ---- What the gestures read ----

    virtual const DictationState& state() const = 0;
    // Dictation is switched on.
    virtual bool enabled() const = 0;
    // The panel is capturing a new hotkey: the keys mean nothing meanwhile.
    virtual bool suspended() const = 0;
    // The current (or last) recording's kind and marks.
    virtual RecordingKind kind() const = 0;
    virtual bool isEdit() const = 0;
    virtual bool polishArmed() const = 0;
    virtual const Config& config() const = 0;
    virtual const DictationTimings& timings() const = 0;
    // The jobs of earlier recordings.
    virtual const DictationJobQueue& queue() const = 0;
    // The recorder is running (the microphone session of a recording).
    virtual bool recorderRunning() const = 0;
    // The note open in the panel or the Notes window, which a note key press adds to.
    virtual std::optional<QUuid> openNote() const = 0;
    // A job waits for another window to let go of the keyboard (or just got it back): an Escape
    // now went to that window, to close its menu, and is no cancel.
    virtual bool jobWaitsForKeyboard() const { return false; }

    // ---- What the gestures ask ----

    virtual void setState(DictationState state) = 0;
    virtual void setIsEdit(bool isEdit) = 0;
    virtual void setPolishArmed(bool armed) = 0;
    // Refuses the press (false: nothing changed) or starts the recording and applies the plan.
    virtual bool startRecording(const RecordingPlan& plan) = 0;
    // The recording goes on hands-free: state, pill, tone, media, speech model. With
    // resumeCopyWatch the clipboard watch starts again unless it still runs.
    virtual void goHandsFree(bool resumeCopyWatch) = 0;
    // Ends the recording and hands its samples to a job, or drops them.
    virtual void finishRecording() = 0;
    // Drops the recording: nothing becomes a job.
    virtual void discardRecording() = 0;
    // Drops the recording and polishes the selection instead.
    virtual void polishSelection() = 0;
    virtual void cancelEverything(bool showMessage) = 0;
    // A new recording is about to start: the last dictation is checked for fixes by hand first.
    virtual void checkForFixes() = 0;
    // A phase with the recording's marks (nothing when the pill is off).
    virtual void showPill(const PillModel::Phase& phase) = 0;
    virtual void playSound(const std::string& name) = 0;
    // Mutes the microphone for as long as the recording stays hands-free, or unmutes it.
    virtual void setMuted(bool muted) = 0;
    // Arms the open enter-to-send window (Return) or disarms it (Escape); true when that
    // changed it.
    virtual bool setSendArmed(bool armed) = 0;
};

} // namespace tamblor
