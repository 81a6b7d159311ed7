#pragma once

#include <QWidget>

#include <expected>
#include <string>

class QLineEdit;
class QPushButton;

namespace tamblor {

class PanelModel;
class PlainButton;
class SettingRow;
class TextLabel;

// The "OpenRouter key" row of the AI cleanup card. Saved state (a key is stored and the user did
// not ask to change it): "Saved" and "Change". Entry state otherwise: "Get a key", a masked field
// (no copy, no drag, no context menu), "Save", "Cancel" while changing a stored key, and a note.
// The typed key lives only in the field: it is emptied as it is handed to the shell and never
// kept in the model. While the shell stores it, the note says "Saving…" and the field and buttons
// are off; when the shell could not store it, the row stays in the entry state and its note says
// why.
class OpenRouterKeyRow final : public QWidget {
    Q_OBJECT

public:
    explicit OpenRouterKeyRow(PanelModel& model, QWidget* parent = nullptr);

    // Trims the typed key; stops when it is empty or a save runs; else hands it to the shell and
    // empties the field. Once stored, or with no shell, leaves the editing state; on a failure
    // stays in the entry state with the reason in the note.
    void saveKey();
    // Picks the state from the model (the field's text, cursor and focus stay).
    void refresh();

    bool showsSavedState() const;
    bool editingKey() const { return m_editingKey; }
    QLineEdit* field() const { return m_field; }
    TextLabel* noteLabel() const { return m_note; }

private:
    void keySaved(const std::expected<void, std::string>& stored);
    void showState();

    PanelModel& m_model;
    bool m_editingKey = false;
    bool m_saving = false;
    QString m_failure; // the last failure to store, shown until the next try
    SettingRow* m_saved;
    QWidget* m_entry;
    QLineEdit* m_field;
    QPushButton* m_save;
    QPushButton* m_cancel;
    TextLabel* m_note;
};

} // namespace tamblor
