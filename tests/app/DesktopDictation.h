#pragma once

#include "platform/XTestClient.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tamblor::testing {

// Dictating to the built program as a person does in the desktop session: a key held on the X
// server's keyboard (XTest) while espeak-ng speaks into the virtual microphone.
class DesktopDictation final {
public:
    // `folder` keeps the spoken phrases; `micOpenings` counts the program's log lines that say the
    // microphone opened.
    DesktopDictation(std::filesystem::path folder, std::function<std::size_t()> micOpenings);

    // espeak-ng's speech of the phrase with quiet before and after it, made once.
    std::filesystem::path speech(const std::string& phrase) const;
    // Holds the key (an X keycode) while the phrase is spoken.
    void speakWhileHolding(int keycode, const std::string& phrase);
    // The same once the program has opened the microphone (doing `meanwhile` first); false when it
    // never does.
    bool dictate(int keycode, const std::string& phrase, const std::function<void()>& meanwhile = {});

    // Holds the key, once the program has opened the microphone speaks the phrase, and keeps the
    // key down until `seen` holds (asked while the phrase plays and after it, for at most `limit`)
    // and the phrase has ended. Whether `seen` held before the key went up. With `first`, the
    // phrase waits until `first` holds, asked from the moment the key goes down (for at most
    // `limit`); false when it never does.
    bool dictateUntil(int keycode,
        const std::string& phrase,
        const std::function<bool()>& seen,
        std::chrono::milliseconds limit,
        const std::function<bool()>& first = {});
    // The same with a combination: the keys pressed in order, released in reverse.
    bool dictateUntil(const std::vector<int>& keycodes,
        const std::string& phrase,
        const std::function<bool()>& seen,
        std::chrono::milliseconds limit,
        const std::function<bool()>& first = {});

private:
    void play(const std::string& phrase) const;

    std::filesystem::path m_folder;
    std::function<std::size_t()> m_micOpenings;
    XTestClient m_keys;
};

} // namespace tamblor::testing
