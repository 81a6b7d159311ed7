#pragma once

#include "notes/InboxEntry.h"

#include <QWidget>

#include <array>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QPushButton;

namespace tamblor {

class Inbox;
class PanelModel;
class PillButton;

// Under an output: makes a refined version of it from one of four quick instructions or one the
// user types (or dictates) into its field.
class RefineBox final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<std::string_view, 4> quick{"Shorter", "More formal", "More friendly", "Simpler"};

    RefineBox(PanelModel& model, Inbox& inbox, QWidget* parent = nullptr);

    // The note and the output refined; the typed instruction stays.
    void setOutput(const QUuid& noteID, const NoteOutput& output);
    // Asks for a refined version with the trimmed text and empties the field; blank text does nothing.
    void refine(const std::string& text);
    void refresh();

    QLineEdit* field() const { return m_field; }
    QPushButton* refineButton() const { return m_refine; }
    const std::vector<PillButton*>& quickButtons() const { return m_quick; }

private:
    bool busy() const;

    PanelModel& m_model;
    Inbox& m_inbox;
    QUuid m_noteID;
    NoteOutput m_output;
    std::vector<PillButton*> m_quick;
    QLineEdit* m_field;
    QPushButton* m_refine;
};

} // namespace tamblor
