#pragma once

#include "panel/Design.h"

#include <QWidget>

#include <string>

class QHBoxLayout;

namespace tamblor {

class RowIcon;
class TextLabel;

// A settings row at least 40 pt high: a RowIcon, the title (13 pt, one line, never cut), a gap of
// at least 8 pt and the trailing control or value on the right, 12 pt in from both sides.
//   auto* row = new SettingRow("mic", Design::Role::red, tr("Microphone"), picker);
class SettingRow final : public QWidget {
    Q_OBJECT

public:
    SettingRow(std::string icon,
        Design::Role tint,
        const QString& title,
        QWidget* trailing = nullptr,
        QWidget* parent = nullptr);

    // Replaces the trailing view (the old one is deleted); null leaves the right side empty.
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return m_trailing; }
    void setTitle(const QString& title);

    RowIcon* rowIcon() const { return m_icon; }
    TextLabel* titleLabel() const { return m_title; }

private:
    QHBoxLayout* m_layout;
    RowIcon* m_icon;
    TextLabel* m_title;
    QWidget* m_trailing = nullptr;
};

} // namespace tamblor
