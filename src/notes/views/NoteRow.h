#pragma once

#include "notes/InboxEntry.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QPushButton;

namespace tamblor {

class Inbox;
class NoteDates;
class PanelModel;
class PlainButton;
class Scheduler;
class Spinner;
class SymbolView;
class TextLabel;

// One entry of the notes list: an icon and the title with the entry's time on the right (Edit and
// Delete while the pointer is over it, a spinner and caption while the notes model works on it),
// a preview of the text and, for notes, the labels of their outputs. A click anywhere outside its
// buttons opens it. Its hover and delete-confirmation state lives as long as the row.
class NoteRow final : public QWidget {
    Q_OBJECT

public:
    NoteRow(PanelModel& model,
        Inbox& inbox,
        Scheduler& scheduler,
        std::function<void()> open,
        QWidget* parent = nullptr);
    ~NoteRow() override;

    // Shows the entry (a copy taken when the list was drawn).
    void setEntry(const InboxEntry& entry,
        bool selected,
        bool compact,
        const std::optional<std::string>& working,
        const NoteDates& dates);

    // The list no longer shows the row: hover and the delete confirmation end.
    void takenOff();

    const InboxEntry& entry() const { return m_entry; }
    bool isSelected() const { return m_selected; }
    bool hovering() const { return m_hovering; }
    bool confirmingDelete() const { return m_confirmingDelete; }
    // The fill: accent at 14 % when selected, primary at 8 % while hovered, else the card colour.
    QColor fill() const;
    // The preview text shown (before it is cut to its lines).
    QString previewText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);
    void setConfirmingDelete(bool confirming);
    void syncTrailing();
    void deleteEntry();

    PanelModel& m_model;
    Inbox& m_inbox;
    Scheduler& m_scheduler;
    std::function<void()> m_open;
    InboxEntry m_entry;
    bool m_selected = false;
    bool m_hovering = false;
    bool m_confirmingDelete = false;
    bool m_pressed = false;
    bool m_shown = false;
    bool m_compact = false;
    std::optional<std::string> m_working;
    std::uint64_t m_confirmTimer = 0;

    SymbolView* m_icon;
    TextLabel* m_title;
    SymbolView* m_pin;
    QWidget* m_confirm;
    QPushButton* m_delete;
    PlainButton* m_keep;
    QWidget* m_job;
    Spinner* m_spinner;
    TextLabel* m_caption;
    QWidget* m_hoverButtons;
    PlainButton* m_edit;
    PlainButton* m_trash;
    TextLabel* m_time;
    class Preview;
    Preview* m_preview;
    TextLabel* m_outputs;
};

} // namespace tamblor
