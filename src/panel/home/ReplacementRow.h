#pragma once

#include "text/PersonalDictionary.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace tamblor {

class PanelModel;
class PlainButton;
class ReturnForm;

// One replacement rule of the Words page: "say → write" with Move to Snippets (for a rule that
// reads like a snippet), Edit and Remove; or, after Edit or a double click, its edit form.
class ReplacementRow final : public QWidget {
    Q_OBJECT

public:
    ReplacementRow(PanelModel& model, PersonalDictionary::Replacement rule, QWidget* parent = nullptr);

    // More than two words, an "@", a line feed or a decimal digit in the trimmed write text.
    static bool isSnippetLike(const std::string& write);

    const PersonalDictionary::Replacement& rule() const { return m_rule; }
    bool editing() const { return m_editing; }

    void startEditing();
    void cancel();
    void save();
    void remove();
    void moveToSnippets();

    // The edit form's controls: null until editing first starts.
    QLineEdit* sayField() const { return m_sayField; }
    QLineEdit* writeField() const { return m_writeField; }
    QPushButton* saveButton() const { return m_save; }
    // Null for a rule that isn't snippet-like.
    PlainButton* moveButton() const { return m_move; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void makeForm();
    void setEditing(bool editing);
    void updateSaveButton();

    PanelModel& m_model;
    PersonalDictionary::Replacement m_rule;
    bool m_editing = false;
    QWidget* m_display;
    // The edit form, made when editing first starts.
    ReturnForm* m_form = nullptr;
    QLineEdit* m_sayField = nullptr;
    QLineEdit* m_writeField = nullptr;
    QPushButton* m_save = nullptr;
    PlainButton* m_move = nullptr;
};

} // namespace tamblor
