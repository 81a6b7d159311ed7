#pragma once

#include <QWidget>

namespace tamblor {

// A keyboard key: its label (11 pt medium) on a rounded key at least 26 × 20 pt, in the control
// background colour with a 1-pt shadow below and a hairline outline.
//   keys->addWidget(new KeyCap(QStringLiteral("Right Alt")));
class KeyCap final : public QWidget {
    Q_OBJECT

public:
    explicit KeyCap(const QString& label, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    void setLabel(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};

} // namespace tamblor
