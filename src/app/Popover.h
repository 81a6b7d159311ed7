#pragma once

#include "panel/PanelPages.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace tamblor {

class PanelModel;
class PanelView;
class Scheduler;

// The frameless pop-up window that holds the panel: 360 × 560, made once and kept. It closes on a
// click outside it, as pop-ups do, and on an Escape no field of the panel took. Main thread only.
class Popover final : public QWidget {
public:
    Popover(PanelModel& model, Scheduler& scheduler, PanelPageMakers makers);
    ~Popover() override;

    // Where a window of `size` goes for a tray icon at `icon` (global coordinates, y down): centred
    // under the icon, above it when there is no room below, kept inside the screen's available
    // area. Without an icon rectangle it goes by the cursor the same way.
    static QPoint placement(std::optional<QRect> icon, QRect screen, QSize size, QPoint cursor);

    // Shows it by the icon (or the cursor), raised and holding the keyboard.
    void open(std::optional<QRect> icon);
    PanelView* panelView() const { return m_view; }

    // A pop-up holds the pointer and the keyboard and closes at a click outside it. Not transient,
    // it is a plain window that stays on top and open while the user works in a window the
    // panel opened (a chooser). Switching back shows it as a pop-up again where it was, when it is
    // still open. Switching closes nothing: onClosed doesn't run for it.
    void setTransient(bool transient);
    bool isTransient() const { return m_transient; }

    // Runs after every close, however it came about.
    std::function<void()> onClosed;
    // Whether key presses are kept from the panel (a key capture reads them from the keyboard).
    std::function<bool()> swallowKeys;
    // The press outside that closed it, in global coordinates; none when it closed otherwise.
    std::optional<QPoint> closingPress() const { return m_closingPress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    PanelView* m_view;
    std::optional<QPoint> m_closingPress;
    bool m_transient = true;
    bool m_switching = false;
};

} // namespace tamblor
