#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tamblor {

class Inbox;
class NotesWindowView;
class PanelModel;
class Scheduler;

// The one Notes window of the process: made on first use and kept (closing only hides it),
// resizable, never smaller than its content's 760 × 480. Its title, first size, remembered frame
// and how it is brought forward are the application's: they come in as Setup.
class NotesWindow final : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        QString title = QStringLiteral("Notes");
        QSize firstSize{980, 640};
        // The frame the user left it in last time; none the first time.
        std::optional<QRect> savedFrame;
        // Told the frame whenever the user moves or resizes the window.
        std::function<void(const QRect&)> saveFrame;
        // Brings the window to the front and gives it the keyboard (the default raises and activates).
        std::function<void(QWidget&)> activate;
    };

    NotesWindow(PanelModel& model, Inbox& inbox, Scheduler& scheduler, Setup setup, QWidget* parent = nullptr);

    // Shows the window (after setting openNoteID, when a note was asked for) and brings it forward.
    void open();
    // Whether it is on screen and the active window: the note key then adds to its note.
    bool isVisibleAndActive() const;

    NotesWindowView* view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reportFrame();

    Setup m_setup;
    NotesWindowView* m_view;
    bool m_placed = false;
};

} // namespace tamblor
