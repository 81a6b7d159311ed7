#pragma once

#include "pill/PillModel.h"

#include <string>

namespace tamblor {

// What the dictation controller and the shell ask of the pill window: show a phase, hide it now or
// later, feed live words, re-size after a model change, and a short preview for the settings.
// PillWindowController implements it on screen; tests use a recording one. Main thread only.
class PillPresenter {
public:
    virtual ~PillPresenter() = default;

    virtual PillModel& model() = 0;

    // "bottom", "top", "cursor" or "notch"; takes effect at the next show.
    virtual std::string position() const = 0;
    virtual void setPosition(const std::string& position) = 0;

    virtual void show(const PillModel::Phase& phase) = 0;
    virtual void hide() = 0;
    // Hides the pill after `seconds`, unless something is shown or hidden meanwhile.
    virtual void scheduleHide(double seconds) = 0;
    // New live words while listening: the settled part and the still-changing guess.
    virtual void setLive(const std::string& settled, const std::string& guess) = 0;
    // Re-computes the size after the owner changed isMuted or copiedCount.
    virtual void resize() = 0;
    // A made-up recording pill with moving levels, unless a real recording is showing.
    virtual void preview(double seconds) = 0;
    virtual std::string debugDescription() const = 0;
    // Whether the pill can be drawn as glass now (the desktop blends translucent windows), so that
    // a choice of look is worth offering.
    virtual bool drawsGlass() const { return false; }
};

} // namespace tamblor
