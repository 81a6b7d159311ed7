/*
 * Speaks phrases to the program while keys are held down. A phrase becomes a WAV file once, and
 * playing it blocks until the sound has ended, so a key released after play outlasts the speech.
 * The dictating methods note the number of microphone openings before they press a key and start
 * the speech only when that number has grown.
 */
#include "app/DesktopDictation.h"

#include "app/DesktopProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace tamblor::testing {

using namespace std::chrono_literals;

DesktopDictation::DesktopDictation(std::filesystem::path folder, std::function<std::size_t()> micOpenings)
    : m_folder(std::move(folder))
    , m_micOpenings(std::move(micOpenings))
{
}

std::filesystem::path DesktopDictation::speech(const std::string& phrase) const
{
    const auto spoken = m_folder / ("spoken-" + std::to_string(std::hash<std::string>()(phrase)) + ".wav");
    const auto padded = spoken.parent_path() / ("padded-" + spoken.filename().string());
    // The padded file is the one looked for because sox writes it last, after espeak-ng has
    // succeeded. `pad` puts 0.4 s of silence before the speech and 0.8 s after it.
    if (!std::filesystem::exists(padded)) {
        const std::string make = "espeak-ng -w '" + spoken.string() + "' '" + phrase + "' && sox '" + spoken.string()
            + "' '" + padded.string() + "' pad 0.4 0.8";
        EXPECT_EQ(std::system(make.c_str()), 0);
    }
    return padded;
}

void DesktopDictation::play(const std::string& phrase) const
{
    EXPECT_EQ(std::system(("paplay --device=vsink '" + speech(phrase).string() + "'").c_str()), 0);
}

void DesktopDictation::speakWhileHolding(int keycode, const std::string& phrase)
{
    m_keys.key(keycode, true);
    m_keys.sync();
    play(phrase);
    m_keys.key(keycode, false);
    m_keys.sync();
}

bool DesktopDictation::dictate(int keycode, const std::string& phrase, const std::function<void()>& meanwhile)
{
    // Read before the key goes down: read later, it could already include this opening, and the
    // wait would run out.
    const std::size_t opened = m_micOpenings();
    m_keys.key(keycode, true);
    m_keys.sync();
    const bool listening = eventually([&] { return m_micOpenings() > opened; }, 10s);
    if (listening && meanwhile)
        meanwhile();
    if (listening)
        play(phrase);
    m_keys.key(keycode, false);
    m_keys.sync();
    return listening;
}

bool DesktopDictation::dictateUntil(int keycode,
    const std::string& phrase,
    const std::function<bool()>& seen,
    std::chrono::milliseconds limit,
    const std::function<bool()>& first)
{
    return dictateUntil(std::vector<int>{keycode}, phrase, seen, limit, first);
}

bool DesktopDictation::dictateUntil(const std::vector<int>& keycodes,
    const std::string& phrase,
    const std::function<bool()>& seen,
    std::chrono::milliseconds limit,
    const std::function<bool()>& first)
{
    const std::size_t opened = m_micOpenings();
    for (const int keycode : keycodes)
        m_keys.key(keycode, true);
    m_keys.sync();
    bool shown = false;
    // The waits follow each other with the keys already down; if either runs out, nothing is
    // spoken and `shown` stays false.
    if ((!first || eventually(first, limit)) && eventually([&] { return m_micOpenings() > opened; }, 10s)) {
        // play blocks, so it gets a thread while this one polls `seen`. The join keeps the keys
        // down to the end of the phrase, even when `seen` held early.
        std::thread speaking([&] { play(phrase); });
        shown = eventually(seen, limit);
        speaking.join();
    }
    for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode)
        m_keys.key(*keycode, false);
    m_keys.sync();
    return shown;
}

} // namespace tamblor::testing
