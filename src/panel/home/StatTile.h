#pragma once

#include <QWidget>

namespace tamblor {

class TextLabel;

// One figure of the week card: the value (18 pt semibold, equal-width digits, shrinking to 70 %
// before it takes a second line) over its label (10 pt, secondary).
class StatTile final : public QWidget {
    Q_OBJECT

public:
    StatTile(const QString& value, const QString& label, QWidget* parent = nullptr);

    void set(const QString& value, const QString& label);
    QString value() const;
    QString label() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitValue();

    TextLabel* m_value;
    TextLabel* m_label;
};

} // namespace tamblor
