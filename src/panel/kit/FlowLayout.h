#pragma once

#include <QLayout>
#include <QList>

#include <optional>
#include <vector>

namespace tamblor {

// A layout that places its children left to right at their ideal sizes and starts a new line
// when the next child would cross the right edge; lines are `spacing` apart, children of a line
// top-aligned, and a child wider than the room gets a line of its own (and overflows).
//   auto* words = new FlowLayout(6);
//   box->setLayout(words); words->addWidget(new Chip(...));
class FlowLayout final : public QLayout {
    Q_OBJECT

public:
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The size the children take in an available width (nullopt: unbounded, so one line).
    static QSizeF measure(const std::vector<QSizeF>& children, std::optional<double> availableWidth, double spacing);
    // Where each child's top-left corner goes inside `bounds`.
    static std::vector<QPointF> arrange(const std::vector<QSizeF>& children, const QRectF& bounds, double spacing);

    double flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> childSizes() const;

    double m_spacing;
    QList<QLayoutItem*> m_items;
};

} // namespace tamblor
