#pragma once

#include "panel/Design.h"

#include <QWidget>

#include <functional>
#include <string>

namespace tamblor {

class RowIcon;
class Switch;
class TextLabel;

// A row with a switch and a note under the title: a RowIcon, the title (13 pt, on further lines
// rather than cut when it is too long) and the switch on the right; below, the note (10 pt,
// tertiary, wrapping) starting where the title does.
// The switch is bound like Switch::bind: it shows `value` and a click asks `change`.
//   auto* row = new ToggleNoteRow("speaker.wave.2", Design::Role::pink, tr("Sounds"), tr("A tick..."));
//   row->bind([&model] { return model.sounds(); }, [...](bool on) { ...patch... });
class ToggleNoteRow final : public QWidget {
    Q_OBJECT

public:
    ToggleNoteRow(std::string icon,
        Design::Role tint,
        const QString& title,
        const QString& note,
        QWidget* parent = nullptr);

    void bind(std::function<bool()> value, std::function<void(bool)> change);
    // Re-reads the bound value.
    void refresh();
    void setTitle(const QString& title);
    void setNote(const QString& note);

    Switch* toggle() const { return m_switch; }
    RowIcon* rowIcon() const { return m_icon; }
    TextLabel* titleLabel() const { return m_title; }
    TextLabel* noteLabel() const { return m_note; }

private:
    RowIcon* m_icon;
    TextLabel* m_title;
    Switch* m_switch;
    TextLabel* m_note;
};

} // namespace tamblor
