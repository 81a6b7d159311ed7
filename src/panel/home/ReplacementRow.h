#pragma once

#include "panel/home/EditableRow.h"
#include "text/PersonalDictionary.h"

class QLineEdit;

namespace tamblor {

class PanelModel;
class PlainButton;

// One replacement rule of the Words page: "say → write" with Move to Snippets (for a rule that
// reads like a snippet), Edit and Remove; or, after Edit or a double click, its edit form.
class ReplacementRow final : public EditableRow {
    Q_OBJECT

public:
    ReplacementRow(PanelModel& model, PersonalDictionary::Replacement rule, QWidget* parent = nullptr);

    // More than two words, an "@", a line feed or a decimal digit in the trimmed write text.
    static bool isSnippetLike(const std::string& write);

    const PersonalDictionary::Replacement& rule() const { return m_rule; }

    void save() override;
    void remove() override;
    void moveToSnippets();

    // The edit form's controls: null until editing first starts.
    QLineEdit* sayField() const { return m_sayField; }
    QLineEdit* writeField() const { return m_writeField; }
    // Null for a rule that isn't snippet-like.
    PlainButton* moveButton() const { return m_move; }

private:
    void addFields(QVBoxLayout* form) override;
    void fillFields() override;
    QWidget* firstField() const override;
    bool fieldsCanBeSaved() const override;

    PanelModel& m_model;
    PersonalDictionary::Replacement m_rule;
    QLineEdit* m_sayField = nullptr;
    QLineEdit* m_writeField = nullptr;
    PlainButton* m_move = nullptr;
};

} // namespace tamblor
