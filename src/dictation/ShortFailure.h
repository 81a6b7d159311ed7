#pragma once

#include "support/Task.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

namespace TextInserter {
class InsertionError;
}

// The short texts a failed job shows on the pill: its error in a few words, followed by what
// survived the failure.
namespace ShortFailure {

// Dictations and notes keep their recording for the menu's retry.
inline constexpr std::string_view retryFromMenu = " · retry from menu";
// Edits and polishes leave the selection as it was.
inline constexpr std::string_view nothingChanged = " · nothing changed";
// A draft that failed wrote nothing.
inline constexpr std::string_view nothingWritten = " · nothing written";

// The text for a speech-recognition error ("API key missing"); none for other errors.
std::optional<std::string> forTranscription(const std::exception_ptr& error);
// The text for a failed dictation or note: a speech-recognition error's text, else
// "Transcription failed".
std::string forDictation(const std::exception_ptr& error);

// The error's whole description, for the log.
std::string describe(const std::exception_ptr& error);
// Runs a job's steps: a cancellation passes through, any other error is handed back (none when the
// steps ended well), so that the job can log it and end with its short text.
Task<std::exception_ptr> caught(Task<void> steps);

// The text for a result that could not be pasted and waits on the clipboard.
std::string forInsertion(const TextInserter::InsertionError& error);

} // namespace ShortFailure
} // namespace tamblor
