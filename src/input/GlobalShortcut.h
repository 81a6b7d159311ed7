#pragma once

#include "input/Hotkey.h"
#include "platform/GlobalHotKey.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tamblor {

// The one system-wide shortcut of the program ("paste again"). Main thread only.
class GlobalShortcut final {
public:
    // The program's hot-key signature ("Tmbl") and the identifier of this shortcut.
    static constexpr std::uint32_t signature = 0x546D626C;
    static constexpr std::uint32_t id = 1;

    explicit GlobalShortcut(GlobalHotKey& system);
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // Called on the main thread when the registered shortcut is pressed.
    std::function<void()> onPress;

    // Registers the hotkey as the one shortcut, replacing the earlier one; none unregisters.
    // True when the requested state is in force; false when the hotkey was refused (then
    // nothing is registered and the next call with the same hotkey tries again).
    bool set(const std::optional<Hotkey>& hotkey);
    const std::optional<Hotkey>& current() const { return m_current; }

    // The registration modifier mask for KeyFlags modifiers.
    static std::uint32_t carbonModifiers(std::uint64_t flags);

private:
    bool installHandlerIfNeeded();

    GlobalHotKey& m_system;
    std::optional<Hotkey> m_current;
    std::optional<GlobalHotKey::Registration> m_registration;
    bool m_handlerInstalled = false;
    // Shared with the installed handler, which outlives nothing but may be called late.
    std::shared_ptr<GlobalShortcut*> m_self;
};

} // namespace tamblor
