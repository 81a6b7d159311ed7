#pragma once

#include "panel/Design.h"

#include <QAbstractButton>

#include <string>

namespace tamblor {

class SettingRow;
class TextLabel;

// A row that opens a page or a picker: a SettingRow whose right side is a value (12 pt, secondary,
// on further lines when it is too long for one, never cut) and a "chevron.right"; the whole row
// takes clicks (clicked()).
//   auto* row = new NavigationRow("sparkles", Design::Role::purple, tr("AI cleanup"), model.cleanupTitle());
//   connect(row, &QAbstractButton::clicked, ...);   // e.g. open the model picker
class NavigationRow final : public QAbstractButton {
    Q_OBJECT

public:
    NavigationRow(std::string icon,
        Design::Role tint,
        const QString& title,
        const QString& value,
        QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;
    SettingRow* row() const { return m_row; }
    TextLabel* valueLabel() const { return m_value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingRow* m_row;
    TextLabel* m_value;
};

} // namespace tamblor
