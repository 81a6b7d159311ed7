#pragma once

#include <QWidget>

class QPushButton;

namespace tamblor {

class KeyCap;
class PanelModel;
class PlainButton;
class TextLabel;

// The first row of the Recording card: the dictation key as a key cap with "Change"; while a
// capture runs, "Press a key…" with "Cancel" and the capture's hint; otherwise, when the key is
// not the default, a link back to it. It holds no state: everything it shows is the model's, and
// every button goes to the shell.
class HotkeyRow final : public QWidget {
    Q_OBJECT

public:
    // The key the link goes back to, and how it is stored.
    static constexpr const char* defaultKeyText = "right_option";
    static QString defaultHint();

    explicit HotkeyRow(PanelModel& model, QWidget* parent = nullptr);

    void refresh();

    KeyCap* keyCap() const { return m_keyCap; }
    TextLabel* hintLabel() const { return m_hint; }
    PlainButton* backLink() const { return m_back; }

private:
    PanelModel& m_model;
    KeyCap* m_keyCap;
    QPushButton* m_change;
    TextLabel* m_prompt;
    QPushButton* m_cancel;
    QWidget* m_second;
    TextLabel* m_hint;
    PlainButton* m_back;
};

} // namespace tamblor
