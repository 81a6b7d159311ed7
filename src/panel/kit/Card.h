#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tamblor {

// A rounded card (corner radius 12, filled with Design's card colour) at the full width, its
// content padded by `padding` on all sides and stacked with no spacing (rows and dividers).
//   auto* card = new Card(0);
//   card->addWidget(row); card->addWidget(new RowDivider); card->addWidget(otherRow);
class Card : public QWidget {
    Q_OBJECT

public:
    explicit Card(double padding, QWidget* parent = nullptr);

    void addWidget(QWidget* content);
    // For content that wants spacing or nested layouts.
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};

} // namespace tamblor
