/*
 * Turns failures of speech recognition into errors that carry a kind, a detail and a sentence for
 * the user. Named factories are the way in, since the constructor that joins the three is private;
 * missingKey asks Env about an absent key and passes on to one of three other factories.
 */
#include "recognition/TranscriptionError.h"

namespace tamblor {

TranscriptionError::TranscriptionError(Kind kind, std::string detail, const std::string& description)
    : Error(description)
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

TranscriptionError TranscriptionError::modelNotFound(const std::string& path)
{
    return {Kind::modelNotFound, path, "Model not found: " + path};
}

TranscriptionError TranscriptionError::whisperFailed(const std::string& detail)
{
    return {Kind::whisperFailed, detail, "whisper.cpp failed: " + detail};
}

TranscriptionError TranscriptionError::noAPIKey(const std::string& keyName)
{
    return {Kind::noAPIKey, keyName, "No " + keyName + " saved"};
}

TranscriptionError TranscriptionError::keyringUnreadable(const std::string& keyName, const std::string& problem)
{
    return {Kind::keyringUnreadable, keyName, Env::unreadableLine({keyName}, problem)};
}

// Shares its kind with a key that isn't saved, so the description alone tells the two apart.
TranscriptionError TranscriptionError::refusedKey(const std::string& keyName)
{
    return {Kind::noAPIKey, keyName, Env::refusal(keyName)};
}

TranscriptionError TranscriptionError::missingKey(const Env& env, const std::string& keyName)
{
    // Expects a key already known to be absent: one that is present would end up reported as not
    // saved.
    if (env.isRefused(keyName))
        return refusedKey(keyName);
    if (env.isUnreadable(keyName))
        return keyringUnreadable(keyName, env.keyringProblem);
    return noAPIKey(keyName);
}

TranscriptionError TranscriptionError::api(const std::string& message)
{
    return {Kind::api, message, message};
}

TranscriptionError TranscriptionError::whisperNotFound()
{
    return {Kind::whisperNotFound, {}, "whisper-cli not found (run scripts/setup or set transcription.whisperBinary)"};
}

TranscriptionError TranscriptionError::timedOut()
{
    return {Kind::timedOut, {}, "Transcription timed out"};
}

} // namespace tamblor
