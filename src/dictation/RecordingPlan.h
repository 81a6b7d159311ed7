#pragma once

#include "dictation/RecordingKind.h"

#include <QUuid>

#include <optional>

namespace tamblor {

// What a press (or the panel's hands-free note) turns into: the dictation controller applies it
// only once the recorder has started, so a refused press changes nothing it holds.
struct RecordingPlan {
    RecordingKind kind = RecordingKind::dictation;
    // The note a note recording adds to.
    std::optional<QUuid> appendTarget;
    bool isEdit = false;
    // A tap of the dictation key with Control polishes the selection.
    bool polishArmed = false;
    // The press came while jobs run: an armed send window stays with its job.
    bool carrySend = false;
    // The key is AltGr in the layout in force, so the press may be the start of typing "@": the
    // microphone opens at once (nothing said is lost), but everything else a recording starts
    // waits until the press is a hold: the pill, the start tone, live words, the clipboard watch
    // and the connection warm-up.
    bool quietUntilHold = false;
};

} // namespace tamblor
