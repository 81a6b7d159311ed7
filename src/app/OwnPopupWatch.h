#pragma once

#include "platform/OwnPopup.h"

#include <QObject>

#include <mutex>
#include <optional>

namespace tamblor {

// The panel's pop-up as the program's own keys find it (OwnPopup): open or not, and what its
// focused widget takes, followed from the Qt events that change them and kept for any thread.
// Only the panel counts: while a menu or a drop-down list of the program's own is open on top,
// keys would choose in that. Made and destroyed on the main thread, with the application object.
class OwnPopupWatch final : public QObject, public OwnPopup {
public:
    OwnPopupWatch();
    ~OwnPopupWatch() override;
    OwnPopupWatch(const OwnPopupWatch&) = delete;
    OwnPopupWatch& operator=(const OwnPopupWatch&) = delete;

    std::optional<Field> focusedField() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the pop-up and its focus again on the next turn of the loop, when the change that
    // called for it has settled (a pop-up being shown is the active one only then).
    void updateSoon();
    void update();

    bool m_updatePending = false;
    mutable std::mutex m_mutex;
    std::optional<Field> m_field;
};

} // namespace tamblor
