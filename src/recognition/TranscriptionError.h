#pragma once

#include "settings/Env.h"
#include "support/Error.h"

#include <string>

namespace tamblor {

// The failures of speech recognition, each with its user-readable text.
class TranscriptionError final : public Error {
public:
    enum class Kind {
        modelNotFound,
        whisperFailed,
        noAPIKey,
        keyringUnreadable, // the key may be saved, but the keyring was locked or away when it was read
        api,
        whisperNotFound,
        timedOut,
    };

    static TranscriptionError modelNotFound(const std::string& path);
    static TranscriptionError whisperFailed(const std::string& detail);
    static TranscriptionError noAPIKey(const std::string& keyName);
    // The keyring's reason in words ("the keyring is locked"); empty when it gave none.
    static TranscriptionError keyringUnreadable(const std::string& keyName, const std::string& problem);
    // A key that holds a line break or another control character (Kind::noAPIKey).
    static TranscriptionError refusedKey(const std::string& keyName);
    // Why a key the request needs isn't in the keys: the keyring couldn't be read, the key was
    // refused, or it isn't saved.
    static TranscriptionError missingKey(const Env& env, const std::string& keyName);
    static TranscriptionError api(const std::string& message);
    static TranscriptionError whisperNotFound();
    static TranscriptionError timedOut();

    Kind kind() const { return m_kind; }
    // The path, detail, key name or message the error carries (empty for the others).
    const std::string& detail() const { return m_detail; }

private:
    TranscriptionError(Kind kind, std::string detail, const std::string& description);

    Kind m_kind;
    std::string m_detail;
};

} // namespace tamblor
