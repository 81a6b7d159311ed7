#pragma once

#include <QWidget>

namespace tamblor {

// A 1-pt hairline across the full width, indented `inset` points on the left (44 lines it up with
// the titles of SettingRows: 12 + 22 + 10).
//   card->addWidget(new RowDivider(RowDivider::rowInset));
class RowDivider final : public QWidget {
    Q_OBJECT

public:
    static constexpr double rowInset = 44;

    explicit RowDivider(double inset = rowInset, QWidget* parent = nullptr);

    double inset() const { return m_inset; }
    QSize sizeHint() const override { return {int(m_inset) + 1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_inset;
};

} // namespace tamblor
