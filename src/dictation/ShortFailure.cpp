/*
 * Turns the exception a job ended with into the few words the pill shows. A job awaits its steps
 * through caught, which hands back the error as a pointer, and that pointer then goes to the
 * functions that choose a short text or the full description.
 */
#include "dictation/ShortFailure.h"

#include "recognition/TranscriptionError.h"
#include "support/Cancellation.h"
#include "support/Error.h"
#include "text/TextInserter.h"

namespace tamblor::ShortFailure {

std::optional<std::string> forTranscription(const std::exception_ptr& error)
{
    try {
        // Rethrowing is how the type behind the pointer is found, so the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const TranscriptionError& failure) {
        switch (failure.kind()) {
        case TranscriptionError::Kind::modelNotFound:
            return "Speech model not downloaded";
        case TranscriptionError::Kind::whisperFailed:
            return "Transcription failed";
        case TranscriptionError::Kind::noAPIKey:
            return "API key missing";
        case TranscriptionError::Kind::keyringUnreadable:
            return "Keyring couldn't be read";
        case TranscriptionError::Kind::api:
            return "API error";
        case TranscriptionError::Kind::whisperNotFound:
            return "whisper-cli missing";
        case TranscriptionError::Kind::timedOut:
            return "Timed out";
        }
        return "Transcription failed";
    } catch (...) {
        // Any other type gives no text, which lets the caller choose its own wording; forDictation
        // falls back to a general one.
        return std::nullopt;
    }
}

std::string forDictation(const std::exception_ptr& error)
{
    return forTranscription(error).value_or("Transcription failed");
}

std::string describe(const std::exception_ptr& error)
{
    return errorText(error);
}

Task<std::exception_ptr> caught(Task<void> steps)
{
    // Stays null when the steps end well, which is how the caller tells success from failure.
    std::exception_ptr failure;
    try {
        co_await std::move(steps);
    } catch (const Cancelled&) {
        // This handler must come before the general one, which would otherwise hand a cancellation
        // back as a failure.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure;
}

std::string forInsertion(const TextInserter::InsertionError& error)
{
    switch (error.reason()) {
    case KeyPoster::Result::focusChanged:
        return error.partly() ? "Window changed · rest copied" : "Window changed · text copied";
    case KeyPoster::Result::modifiersHeld:
        return error.partly() ? "Key held down · rest copied" : "Key held down · text copied";
    case KeyPoster::Result::keyboardHeld:
        return error.partly() ? "Keyboard busy · rest copied" : "Keyboard busy · text copied";
    case KeyPoster::Result::posted:
    case KeyPoster::Result::unavailable:
    case KeyPoster::Result::stopped:
        // These results share the general text below, whether or not part of the text went in.
        break;
    }
    return "Couldn't paste · text copied";
}

} // namespace tamblor::ShortFailure
