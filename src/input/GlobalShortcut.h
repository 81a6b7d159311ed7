#pragma once

#include "input/Hotkey.h"
#include "platform/GlobalHotKey.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamblor {

class Scheduler;

// The one system-wide shortcut of the program ("paste again"). Main thread only.
class GlobalShortcut final {
public:
    // The program's hot-key signature ("Tmbl") and the identifier of this shortcut.
    static constexpr std::uint32_t signature = 0x546D626C;
    static constexpr std::uint32_t id = 1;

    // The outcome of set(): true when the requested state is in force.
    using Done = std::function<void(bool inForce)>;

    GlobalShortcut(GlobalHotKey& system, Scheduler& scheduler);
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // Called on the main thread when the registered shortcut is pressed.
    std::function<void()> onPress;

    // Registers the hotkey as the one shortcut, replacing the earlier one; none unregisters.
    // The system answers later: `done` gets the outcome on the main thread, never inside this
    // call. False when the hotkey was refused, or replaced by a later set() before the answer;
    // then nothing of it is registered and the next call with the same hotkey tries again.
    void set(const std::optional<Hotkey>& hotkey, Done done = {});
    // The hotkey registered now; none while nothing is, and while a registration awaits its answer.
    const std::optional<Hotkey>& current() const { return m_current; }

    // The registration modifier mask for KeyFlags modifiers.
    static std::uint32_t carbonModifiers(std::uint64_t flags);

private:
    struct Pending {
        Hotkey hotkey;
        GlobalHotKey::Registration registration;
        std::uint64_t attempt;
        std::vector<Done> waiters;
    };

    bool installHandlerIfNeeded();
    void onAnswer(std::uint64_t attempt, int status);
    // Gives up the registration and the one awaiting its answer.
    void release();
    void report(std::vector<Done> waiters, bool inForce);

    GlobalHotKey& m_system;
    Scheduler& m_scheduler;
    std::optional<Hotkey> m_current;
    std::optional<GlobalHotKey::Registration> m_registration;
    std::optional<Pending> m_pending;
    std::uint64_t m_attempts = 0;
    bool m_handlerInstalled = false;
    // Shared with the installed handler and the answers, which may come after this object is gone.
    std::shared_ptr<GlobalShortcut*> m_self;
};

} // namespace tamblor
