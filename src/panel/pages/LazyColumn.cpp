#include "panel/pages/LazyColumn.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tamblor {

namespace {

// The height a piece takes at a width: its height for that width, else its size hint, within its
// least and greatest height; the estimate when it gives nothing usable.
int measured(const QWidget& widget, int width, int estimate)
{
    int height = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
    height = std::clamp(height, widget.minimumHeight(), widget.maximumHeight());
    return height > 0 ? height : estimate;
}

} // namespace

LazyColumn::LazyColumn(QWidget* parent)
    : QScrollArea(parent)
    , m_canvas(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
    setWidget(m_canvas);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillViewport(); });
}

void LazyColumn::setContentMargins(int left, int top, int right, int bottom)
{
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    layoutSlots();
}

void LazyColumn::setSpacing(int spacing)
{
    m_spacing = spacing;
    layoutSlots();
}

int LazyColumn::contentWidth() const
{
    return std::max(0, viewport()->width() - m_left - m_right);
}

void LazyColumn::setItems(std::vector<Item> items)
{
    const int offset = scrollOffset();
    std::map<std::string, QWidget*> kept;
    std::unordered_map<std::string, Slot> oldSlots;
    oldSlots.reserve(m_items.size());
    for (Slot& slot : m_items)
        oldSlots.emplace(slot.item.key, std::move(slot));
    m_items.clear();
    m_items.reserve(items.size());
    std::unordered_set<std::string> keys;
    keys.reserve(items.size());
    for (Item& item : items) {
        Slot slot{std::move(item), 0, false};
        slot.height = slot.item.estimatedHeight;
        keys.insert(slot.item.key);
        const auto old = oldSlots.find(slot.item.key);
        const auto made = m_made.find(slot.item.key);
        if (old != oldSlots.end()) {
            // The piece it was is the best guess of the piece it becomes.
            slot.height = old->second.height;
            if (made != m_made.end() && old->second.item.signature == slot.item.signature) {
                slot.measured = old->second.measured;
                kept.emplace(made->first, made->second);
                m_made.erase(made);
            }
        }
        m_items.push_back(std::move(slot));
    }
    // Pieces that changed go at once (a late deletion keeps a piece that is handling a click safe).
    for (auto& [key, widget] : m_made) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    m_made = std::move(kept);
    // An item stays "in view" across a redraw of its piece: only items new to the viewport are announced.
    std::erase_if(m_visible, [&keys](const std::string& key) { return !keys.contains(key); });
    layoutSlots();
    verticalScrollBar()->setValue(offset);
    fillViewport();
}

QWidget* LazyColumn::widgetFor(const std::string& key) const
{
    const auto found = m_made.find(key);
    return found == m_made.end() ? nullptr : found->second;
}

std::vector<std::string> LazyColumn::visibleKeys() const
{
    std::vector<std::string> keys;
    for (const Slot& slot : m_items) {
        if (m_visible.contains(slot.item.key))
            keys.push_back(slot.item.key);
    }
    return keys;
}

int LazyColumn::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void LazyColumn::layoutSlots()
{
    m_tops.resize(m_items.size());
    int y = m_top;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            y += m_items[i].item.spacingBefore >= 0 ? m_items[i].item.spacingBefore : m_spacing;
        m_tops[i] = y;
        y += m_items[i].height;
    }
    const int height = y + m_bottom;
    m_canvas->resize(viewport()->width(), height);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (QWidget* widget = widgetFor(m_items[i].item.key))
            widget->setGeometry(m_left, m_tops[i], contentWidth(), m_items[i].height);
    }
}

void LazyColumn::fillViewport()
{
    // Nothing is in view before the column is shown (its size is not settled yet either).
    if (m_filling || !isVisible())
        return;
    m_filling = true;
    // Measuring a new piece can move the ones below it: repeat until the viewport is stable.
    for (int round = 0; round < 8; ++round) {
        const int top = scrollOffset();
        const int bottom = top + viewport()->height();
        bool moved = false;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            Slot& slot = m_items[i];
            if (m_tops[i] >= bottom)
                break;
            if (m_tops[i] + slot.height <= top)
                continue;
            if (!m_made.contains(slot.item.key)) {
                QWidget* widget = slot.item.make ? slot.item.make() : new QWidget;
                widget->setParent(m_canvas);
                m_made.emplace(slot.item.key, widget);
                const int width = contentWidth();
                const int real = measured(*widget, width, slot.height);
                if (!slot.measured && real != slot.height) {
                    slot.height = real;
                    moved = true;
                }
                slot.measured = true;
                widget->setGeometry(m_left, m_tops[i], width, slot.height);
                widget->show();
            }
        }
        if (moved)
            layoutSlots();
        else
            break;
    }
    // Which pieces are in view now; those that just came in are announced.
    const int top = scrollOffset();
    const int bottom = top + viewport()->height();
    std::vector<std::function<void()>> shows;
    std::set<std::string> visible;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_tops[i] >= bottom)
            break;
        if (m_tops[i] + m_items[i].height <= top || m_items[i].height <= 0)
            continue;
        visible.insert(m_items[i].item.key);
        if (!m_visible.contains(m_items[i].item.key) && m_items[i].item.onShow)
            shows.push_back(m_items[i].item.onShow);
    }
    m_visible = std::move(visible);
    m_filling = false;
    for (const auto& show : shows)
        show();
}

void LazyColumn::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    layoutSlots();
    fillViewport();
}

void LazyColumn::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    // Shown again, every item in view comes into view again.
    m_visible.clear();
}

bool LazyColumn::viewportEvent(QEvent* event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().width() != resize->size().width()) {
            // Pieces made at another width wrap differently: measure them again.
            for (std::size_t i = 0; i < m_items.size(); ++i) {
                if (QWidget* widget = widgetFor(m_items[i].item.key))
                    m_items[i].height = measured(*widget, contentWidth(), m_items[i].height);
            }
        }
        layoutSlots();
        fillViewport();
    }
    return handled;
}

} // namespace tamblor
