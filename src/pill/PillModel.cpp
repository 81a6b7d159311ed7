/*
 * Setters funnel through assign(), which stores a value and then calls the observers through
 * changed(), but only if the value differs. Observers get no arguments and read the new state back
 * from the model. The queries at the end derive layout choices from several fields and store
 * nothing. liveTarget and hasGlassEffects are plain public members, so writing them notifies
 * nobody.
 */
#include "pill/PillModel.h"

#include "support/MainThread.h"

#include <algorithm>
#include <utility>

namespace tamblor {

int PillModel::observe(std::function<void()> onChange)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Ids count up and are not reused, so a stale id can't remove a later observer.
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(onChange));
    return id;
}

void PillModel::unobserve(int id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void PillModel::changed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A copy: an observer may add or remove observers.
    const auto observers = m_observers;
    for (const auto& [id, onChange] : observers) {
        onChange();
    }
}

template <typename T>
void PillModel::assign(T& field, T value)
{
    if (field == value) {
        return;
    }
    // Stored before notifying, so observers already read the new value. An observer that sets
    // another field starts a nested round before this one continues.
    field = std::move(value);
    changed();
}

void PillModel::setPhase(Phase phase)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_phase, std::move(phase));
}

void PillModel::push(float level)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Moves each level one place towards the front, dropping the first; the last slot is then free
    // for the new level. Unlike the setters, this notifies even when the levels end up the same.
    std::shift_left(m_levels.begin(), m_levels.end(), 1);
    m_levels.back() = level;
    changed();
}

void PillModel::resetLevels()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_levels, std::array<float, levelCount>{});
}

void PillModel::resetForRecording()
{
    // Each call below notifies separately, so observers can see a half-reset state. Phase, limit,
    // detail and the note, append and edit flags are kept.
    TAMBLOR_ASSERT_MAIN_THREAD();
    resetLevels();
    setElapsed(0);
    setIsMuted(false);
    setSendArmed(false);
    setCopiedCount(0);
    // Cleared before the shown words, so observers told of the empty words find the target empty
    // too.
    liveTarget.clear();
    setLiveWords({});
}

void PillModel::setElapsed(double seconds)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_elapsed, seconds);
}

void PillModel::setLimit(double seconds)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_limit, seconds);
}

void PillModel::setIsNote(bool value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_isNote, value);
}

void PillModel::setIsAppending(bool value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_isAppending, value);
}

void PillModel::setIsEdit(bool value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_isEdit, value);
}

void PillModel::setDetail(std::optional<std::string> value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_detail, std::move(value));
}

void PillModel::setIsMuted(bool value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_isMuted, value);
}

void PillModel::setSendArmed(bool value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_sendArmed, value);
}

void PillModel::setCopiedCount(int value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_copiedCount, value);
}

void PillModel::setLiveWords(std::vector<std::string> words)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_liveWords, std::move(words));
}

void PillModel::setLook(std::string look)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_look, std::move(look));
}

void PillModel::setNotch(std::optional<NotchGeometry> notch)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_notch, std::move(notch));
}

void PillModel::setNotchShape(Size size)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    assign(m_notchShape, size);
}

bool PillModel::showsLive() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return isListening(m_phase) && !m_isMuted && !m_liveWords.empty();
}

bool PillModel::isClear() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A notch rules this out even when the look is "clear", because the content then sits on the
    // black backdrop.
    return m_look == "clear" && hasGlassEffects && !m_notch;
}

bool PillModel::usesChip() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return hasGlassEffects && (m_look == "glass" || m_look == "clear") && !m_notch;
}

} // namespace tamblor
