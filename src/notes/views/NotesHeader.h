#pragma once

#include <QWidget>

class QPushButton;

namespace tamblor {

class KeyCap;
class PanelModel;
class PlainButton;
class TextLabel;

// The top of the notes list: "New note" (or "Stop & save" while a note recording runs), the note
// key as a key cap, and in the panel's tab a button that opens the Notes window.
class NotesHeader final : public QWidget {
    Q_OBJECT

public:
    NotesHeader(PanelModel& model, bool showWindowButton, QWidget* parent = nullptr);

    void refresh();

    QPushButton* noteButton() const { return m_note; }

protected:
    void changeEvent(QEvent* event) override;

private:
    PanelModel& m_model;
    QPushButton* m_note;
    QWidget* m_hold;
    KeyCap* m_key;
    PlainButton* m_window = nullptr;
};

} // namespace tamblor
