#include "input/GlobalShortcut.h"

#include "platform/KeyEvents.h"
#include "settings/Log.h"

#include <fmt/format.h>

namespace tamblor {

GlobalShortcut::GlobalShortcut(GlobalHotKey& system)
    : m_system(system)
    , m_self(std::make_shared<GlobalShortcut*>(this))
{
}

GlobalShortcut::~GlobalShortcut()
{
    if (m_registration) {
        m_system.unregisterHotKey(*m_registration);
    }
    *m_self = nullptr;
}

std::uint32_t GlobalShortcut::carbonModifiers(std::uint64_t flags)
{
    std::uint32_t mask = 0;
    if ((flags & KeyFlags::command) != 0) {
        mask |= GlobalHotKey::commandMask;
    }
    if ((flags & KeyFlags::shift) != 0) {
        mask |= GlobalHotKey::shiftMask;
    }
    if ((flags & KeyFlags::option) != 0) {
        mask |= GlobalHotKey::optionMask;
    }
    if ((flags & KeyFlags::control) != 0) {
        mask |= GlobalHotKey::controlMask;
    }
    return mask;
}

bool GlobalShortcut::installHandlerIfNeeded()
{
    if (m_handlerInstalled) {
        return true;
    }
    m_handlerInstalled
        = m_system.installHandler([self = std::weak_ptr<GlobalShortcut*>(m_self)](GlobalHotKey::HotKeyId hotKeyId) {
              const auto holder = self.lock();
              if (!holder || *holder == nullptr || hotKeyId.signature != signature || hotKeyId.id != id) {
                  return false;
              }
              if (const auto& callback = (*holder)->onPress) {
                  callback();
              }
              return true;
          });
    return m_handlerInstalled;
}

bool GlobalShortcut::set(const std::optional<Hotkey>& hotkey)
{
    if (hotkey == m_current && (m_registration || !hotkey)) {
        return true;
    }
    if (m_registration) {
        m_system.unregisterHotKey(*m_registration);
    }
    m_registration.reset();
    m_current.reset();
    if (!hotkey) {
        return true;
    }
    if (hotkey->isModifier()) {
        Log::error("Shortcut " + hotkey->name() + " needs a key with modifiers (e.g. ctrl+option+v); shortcut off");
        return false;
    }
    if (!installHandlerIfNeeded()) {
        Log::error("Shortcut " + hotkey->name() + ": no connection to the X server; shortcut off");
        return false;
    }
    const auto result
        = m_system.registerHotKey(hotkey->keyCode(), carbonModifiers(hotkey->modifiers()), {signature, id});
    if (!result) {
        Log::error(fmt::format("The X server refused the shortcut {} (status {}); another app may be using it",
            hotkey->name(), result.error()));
        return false;
    }
    m_registration = *result;
    m_current = hotkey;
    Log::info("Shortcut registered: " + hotkey->name());
    return true;
}

} // namespace tamblor
