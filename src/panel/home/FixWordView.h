#pragma once

#include "panel/home/ReturnForm.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class QLineEdit;
class QPushButton;

namespace tamblor {

class FlowLayout;
class TextLabel;

// The editor that teaches the right form of a misheard word: the words of a dictated text as
// chips; clicking one (or up to four neighbours, for a phrase) fills the correction field with
// what was heard; Save hands (heard, correct) to the owner. A fresh view for every text.
class FixWordView final : public ReturnForm {
    Q_OBJECT

public:
    using Selection = std::pair<int, int>; // first and last word index, inclusive

    FixWordView(std::string text,
        std::function<void()> onCancel,
        std::function<void(const std::string& heard, const std::string& correct)> onSave,
        QWidget* parent = nullptr);

    const std::string& text() const { return m_text; }
    const QStringList& words() const { return m_words; }
    const std::optional<Selection>& selection() const { return m_selection; }
    std::optional<std::string> heard() const;
    bool canSave() const;

    void tap(int index);
    void save();

    QLineEdit* correctField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    // The chip of a word, by its position; nullptr when there's no word there.
    QWidget* chip(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void update();
    std::string correctTrimmed() const;

    std::string m_text;
    std::function<void()> m_onCancel;
    std::function<void(const std::string&, const std::string&)> m_onSave;
    QStringList m_words;
    std::optional<Selection> m_selection;
    TextLabel* m_instruction;
    QWidget* m_chips;
    QWidget* m_correction;
    TextLabel* m_heard;
    QLineEdit* m_field;
    QPushButton* m_save;
};

} // namespace tamblor
