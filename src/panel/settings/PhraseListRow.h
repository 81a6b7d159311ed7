#pragma once

#include "panel/Design.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace tamblor {

class PlainButton;
class TextLabel;

// The row that edits a list of spoken phrases as one comma-separated text. Viewing, it shows the
// phrases in curly quotes (or "Off") and "Edit"; editing, a field and "Save" (no cancel: the
// editor is left only by saving). It never writes a setting itself: the new list goes to onSave.
// Named `name` (a key path); its field, "Edit" and "Save" are name + ".field", ".edit", ".save".
class PhraseListRow final : public QWidget {
    Q_OBJECT

public:
    struct Spec {
        std::string icon;
        Design::Role tint;
        QString title;
        QString placeholder;
        QString help;
        QString name;
    };

    PhraseListRow(Spec spec,
        std::function<std::vector<std::string>()> phrases,
        std::function<void(std::vector<std::string>)> onSave,
        QWidget* parent = nullptr);

    // The pieces between commas, trimmed of spaces and tabs, empty ones dropped; order, duplicates
    // and letter case kept.
    static std::vector<std::string> parse(const QString& draft);
    // "Off" for none, else each phrase in curly quotes, joined by ", ".
    static QString summary(const std::vector<std::string>& phrases);

    void edit();
    void save();
    bool editing() const { return m_editing; }
    // Re-reads the phrases (the summary); the editor's text is left alone.
    void refresh();
    // The help under the field (the caller's part; the row adds how to type the list).
    void setHelp(const QString& help);

    QLineEdit* field() const { return m_field; }
    TextLabel* summaryLabel() const { return m_summary; }
    PlainButton* editButton() const { return m_edit; }
    QPushButton* saveButton() const { return m_save; }

private:
    void showState();

    std::function<std::vector<std::string>()> m_phrases;
    std::function<void(std::vector<std::string>)> m_onSave;
    bool m_editing = false;
    TextLabel* m_summary;
    PlainButton* m_edit;
    QWidget* m_editor;
    QLineEdit* m_field;
    QPushButton* m_save;
    TextLabel* m_help;
};

} // namespace tamblor
