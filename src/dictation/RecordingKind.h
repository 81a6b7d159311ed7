#pragma once

namespace tamblor {

// What a recording becomes: a dictation typed into the focused application, or a note.
enum class RecordingKind { dictation, note };

} // namespace tamblor
