#include "app/HotkeyCapture.h"

#include "input/Hotkey.h"
#include "panel/PanelModel.h"
#include "settings/Log.h"
#include "support/MainThread.h"

namespace tamblor {

namespace {

// The Escape test's mask: every modifier flag except the numeric-pad and fn flags.
constexpr std::uint64_t escapeModifiers = 0xff5f0000;

// Whether two key texts name the same key: compared as parsed hotkeys, so "ctrl+option+v" and
// "option+ctrl+v", or "fn" and "globe", are one key. Texts that don't parse compare as text.
bool sameKey(const std::string& a, const std::string& b)
{
    const auto left = Hotkey::parse(a);
    const auto right = Hotkey::parse(b);
    if (!left || !right)
        return left.has_value() == right.has_value() && a == b;
    return left->kind() == right->kind() && left->keyCode() == right->keyCode()
        && left->deviceMask() == right->deviceMask() && left->modifiers() == right->modifiers();
}

} // namespace

// What the tap's thread and the delayed resume share with the capture: they do nothing once the
// capture object is gone, and a tap's events are taken only while its own capture runs.
struct HotkeyCapture::Shared {
    HotkeyCapture* owner = nullptr;
    std::uint64_t serial = 0;
};

HotkeyCapture::HotkeyCapture(PanelModel& model, KeyEvents& events, Scheduler& scheduler, Hooks hooks)
    : m_model(model)
    , m_events(events)
    , m_scheduler(scheduler)
    , m_hooks(std::move(hooks))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

HotkeyCapture::~HotkeyCapture()
{
    m_tap.reset();
    m_shared->owner = nullptr;
    if (m_resumeTimer != 0)
        m_scheduler.cancelTimer(m_resumeTimer);
}

void HotkeyCapture::begin()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (isCapturing())
        return;
    // A resume still due from the last capture would end this one's suspension early.
    if (m_resumeTimer != 0) {
        m_scheduler.cancelTimer(m_resumeTimer);
        m_resumeTimer = 0;
    }
    if (m_hooks.setSuspended)
        m_hooks.setSuspended(true);
    m_pendingModifier.reset();
    m_model.modify([](PanelModel::State& s) {
        s.hotkeyCaptureHint.reset();
        s.capturingHotkey = true;
    });
    m_capturing = true;
    const std::uint64_t serial = ++m_shared->serial;
    m_tap = m_events.listen(
        [weak = std::weak_ptr<Shared>(m_shared), &scheduler = m_scheduler, serial](const KeyEvent& event) {
            // The key source's thread: hand the event to the main thread.
            scheduler.post([weak, serial, event] {
                const auto shared = weak.lock();
                if (shared && shared->owner && shared->serial == serial && shared->owner->isCapturing())
                    shared->owner->handle(event);
            });
        });
    if (!m_tap)
        Log::error("Can't watch the keyboard for the new key; press Cancel to stop");
}

void HotkeyCapture::beginNoteKey()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_noteKey = true;
    begin();
    m_model.modify([](PanelModel::State& s) {
        s.capturingHotkey = false;
        s.capturingNoteHotkey = true;
    });
}

void HotkeyCapture::end(std::optional<std::string> key)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_tap.reset();
    ++m_shared->serial;
    m_capturing = false;
    m_pendingModifier.reset();
    m_model.modify([](PanelModel::State& s) {
        s.capturingHotkey = false;
        s.capturingNoteHotkey = false;
        s.hotkeyCaptureHint.reset();
    });
    const bool noteKey = m_noteKey;
    m_noteKey = false;
    if (m_resumeTimer != 0)
        m_scheduler.cancelTimer(m_resumeTimer);
    m_resumeTimer = m_scheduler.schedule(resumeDelay, [weak = std::weak_ptr<Shared>(m_shared)] {
        const auto shared = weak.lock();
        if (!shared || !shared->owner)
            return;
        HotkeyCapture& capture = *shared->owner;
        capture.m_resumeTimer = 0;
        if (capture.m_hooks.setSuspended)
            capture.m_hooks.setSuspended(false);
    });
    if (!key)
        return;
    const std::string hotkey = m_hooks.hotkey ? m_hooks.hotkey() : std::string();
    if (noteKey) {
        if (sameKey(*key, hotkey)) {
            Log::info("Note key can't be the same as the dictation hotkey");
            return;
        }
        if (m_hooks.storeNoteHotkey)
            m_hooks.storeNoteHotkey(*key);
        return;
    }
    if (sameKey(*key, hotkey))
        return;
    const std::string noteHotkey = m_hooks.noteHotkey ? m_hooks.noteHotkey() : std::string();
    if (!noteHotkey.empty() && sameKey(*key, noteHotkey)) {
        Log::info("Hotkey can't be the same as the note key");
        return;
    }
    Log::info("Hotkey changed to " + *key + " from the panel");
    if (m_hooks.storeHotkey)
        m_hooks.storeHotkey(*key);
}

bool HotkeyCapture::handle(const KeyEvent& event)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!isCapturing())
        return false;
    switch (event.type) {
    case KeyEvent::Type::flagsChanged: {
        const auto modifier = Hotkey::modifier(event.keyCode);
        if (!modifier)
            return false;
        if ((event.flags & modifier->mask) != 0) {
            m_pendingModifier = modifier->name;
        } else if (m_pendingModifier == modifier->name) {
            // Pressed and released on its own: the modifier is the key.
            end(modifier->name);
        }
        return false;
    }
    case KeyEvent::Type::keyDown: {
        if (event.keyCode == KeyCodes::escape && (event.flags & escapeModifiers) == 0) {
            end(std::nullopt);
            return true;
        }
        m_pendingModifier.reset();
        const auto text
            = Hotkey::spec(event.keyCode, (event.flags & KeyFlags::control) != 0, (event.flags & KeyFlags::option) != 0,
                (event.flags & KeyFlags::shift) != 0, (event.flags & KeyFlags::command) != 0);
        if (text) {
            end(*text);
        } else {
            m_model.set(&PanelModel::State::hotkeyCaptureHint, std::string(hint));
        }
        return true;
    }
    case KeyEvent::Type::keyUp:
        return false;
    }
    return false;
}

} // namespace tamblor
