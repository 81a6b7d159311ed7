/*
 * Wraps items into lines, with the arithmetic in two static functions that need no widgets.
 * measure() turns child sizes into a total extent for heightForWidth() and sizeHint(), and
 * arrange() turns them into positions for setGeometry(). Both must break lines by the same rule,
 * or the height promised to the parent would not fit the placement.
 */
#include "panel/kit/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tamblor {

FlowLayout::FlowLayout(double spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setObjectName(QStringLiteral("flowLayout"));
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // QLayout leaves its items to the subclass to delete. A widget item doesn't own its widget,
    // which stays with its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QSizeF FlowLayout::measure(const std::vector<QSizeF>& children, std::optional<double> availableWidth, double spacing)
{
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    double widest = 0;
    for (const QSizeF& child : children) {
        // The x > 0 test keeps a child that is too wide from breaking an empty line. Three 40 × 20
        // children with spacing 6 in a width of 100: the second ends at 86, the third would end at
        // 132 and so starts a line at y = 26, giving 86 × 46.
        if (x > 0 && availableWidth && x + child.width() > *availableWidth) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        x += child.width() + spacing;
        // x already includes the gap after this child, which is no part of the line's width.
        widest = std::max(widest, x - spacing);
        lineHeight = std::max(lineHeight, child.height());
    }
    return {widest, y + lineHeight};
}

std::vector<QPointF> FlowLayout::arrange(const std::vector<QSizeF>& children, const QRectF& bounds, double spacing)
{
    std::vector<QPointF> origins;
    origins.reserve(children.size());
    double x = bounds.left();
    double y = bounds.top();
    double lineHeight = 0;
    for (const QSizeF& child : children) {
        // The comparison is strict, as in measure(): a child that ends exactly on the right edge
        // stays on the line.
        if (x > bounds.left() && x + child.width() > bounds.right()) {
            x = bounds.left();
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        origins.emplace_back(x, y);
        lineHeight = std::max(lineHeight, child.height());
        x += child.width() + spacing;
    }
    return origins;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

std::vector<QSizeF> FlowLayout::childSizes() const
{
    std::vector<QSizeF> sizes;
    sizes.reserve(std::size_t(m_items.size()));
    for (const QLayoutItem* item : m_items) {
        // Empty items, such as hidden widgets, take neither room nor spacing.
        if (item->isEmpty())
            continue;
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const double available = width - margins.left() - margins.right();
    const QSizeF size = measure(childSizes(), available, m_spacing);
    // Rounded up so that fractional spacing never costs the last line a part of its height.
    return int(std::ceil(size.height())) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = measure(childSizes(), std::nullopt, m_spacing);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())))
        + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Any width works (a long child overflows); the height comes from heightForWidth.
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            shown.push_back(item);
    }
    // childSizes() skips items by the same isEmpty() test and in the same order as the loop above,
    // so index i means the same child in shown, sizes and origins. Changing one filter alone would
    // break that.
    const std::vector<QSizeF> sizes = childSizes();
    const std::vector<QPointF> origins = arrange(sizes, QRectF(inner), m_spacing);
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i]->setGeometry(QRect(origins[i].toPoint(), sizes[i].toSize()));
}

} // namespace tamblor
