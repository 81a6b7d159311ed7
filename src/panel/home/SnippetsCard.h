#pragma once

#include "panel/home/KeyedRows.h"
#include "text/PersonalDictionary.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace tamblor {

class PanelModel;
class SnippetRow;
class SnippetTextEditor;

// The Words page's snippets: the list (or two faded examples while there is none) and the form
// that adds one. Every change hands the whole dictionary to the application.
class SnippetsCard final : public QWidget {
    Q_OBJECT

public:
    explicit SnippetsCard(PanelModel& model, QWidget* parent = nullptr);

    // The dictionary with a snippet added (replacing: nothing) or edited in place. Snippets whose
    // name has the same key as the new name go, except the edited one; the new snippet (fresh id)
    // takes the edited one's place, or comes last. Name and text are stored trimmed.
    static PersonalDictionary saving(const std::string& name,
        const std::string& text,
        const std::optional<QUuid>& replacing,
        const PersonalDictionary& dictionary);
    // The name has a key and the text is not blank.
    static bool canAdd(const std::string& name, const std::string& text);

    bool canAdd() const;
    void add();
    // Re-reads the model's snippets.
    void refresh();

    QLineEdit* nameField() const { return m_nameField; }
    SnippetTextEditor* textEditor() const { return m_textEditor; }
    QPushButton* addButton() const { return m_add; }
    SnippetRow* row(const QUuid& id) const { return m_rows.row(id); }
    QWidget* examples() const { return m_examples; }
    QWidget* list() const { return m_list; }

private:
    void updateAddButton();

    PanelModel& m_model;
    QWidget* m_list;
    KeyedRows<QUuid, SnippetRow> m_rows;
    QWidget* m_examples;
    QLineEdit* m_nameField;
    SnippetTextEditor* m_textEditor;
    QPushButton* m_add;
};

} // namespace tamblor
