/*
 * Draws the panel's tab row and the highlight that slides to the selected tab. A click only writes
 * the tab into the model; the model's navigation notice then runs refresh(), which recolours the
 * buttons and moves the highlight. The bar paints its background and the highlight, and the
 * buttons, being child widgets, paint their symbol and name over them. The highlight's place comes
 * from the buttons' geometry, so it has to be set anew whenever the bar is resized.
 */
#include "panel/TabBar.h"

#include "panel/Design.h"
#include "pill/Icons.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tamblor {

namespace {

// sizeHint() and paintEvent() both measure with these, so the room asked for matches what is
// drawn.
constexpr double symbolSize = 11;
constexpr double nameSize = 12;
constexpr double gap = 5;
constexpr double verticalPadding = 6;

// The enumerator's value is the button's place in m_buttons, so the tabs' values must stay within
// that array.
std::size_t indexOf(PanelModel::Tab tab)
{
    return static_cast<std::size_t>(tab);
}

} // namespace

TabButton::TabButton(PanelModel::Tab tab, QWidget* parent)
    : QAbstractButton(parent)
    , m_tab(tab)
{
    setObjectName(QStringLiteral("tab") + QString::fromUtf8(PanelModel::rawValue(tab)));
    setText(QString::fromUtf8(PanelModel::rawValue(tab)));
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click, so clicking a tab leaves the caret in the
    // field that has it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::string TabButton::symbolFor(PanelModel::Tab tab)
{
    switch (tab) {
    case PanelModel::Tab::home:
        return "house";
    case PanelModel::Tab::notes:
        return "note.text";
    case PanelModel::Tab::words:
        return "character.book.closed";
    case PanelModel::Tab::settings:
        return "gearshape";
    }
    return "house";
}

// refresh() calls this on each button at each notice; the early return spares a repaint where
// nothing changed.
void TabButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize TabButton::sizeHint() const
{
    const QFontMetricsF metrics(Design::font(nameSize, QFont::Medium));
    const double width = Design::symbolSide(symbolSize) + gap + metrics.horizontalAdvance(text());
    // The taller of text and symbol sets the height. With a text 15 high and a symbol 14, it is 15
    // + 2 × 6 = 27.
    const double height = std::max(metrics.height(), Design::symbolSide(symbolSize)) + 2 * verticalPadding;
    return QSizeF(std::ceil(width), std::ceil(height)).toSize();
}

QSize TabButton::minimumSizeHint() const
{
    // A minimum width of 0 lets the row divide its width evenly, however long a name is; the
    // height is still kept.
    return QSize(0, sizeHint().height());
}

void TabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = Design::color(*this, m_selected ? Design::Role::primary : Design::Role::secondary);
    const QFont font = Design::font(nameSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double side = Design::symbolSide(symbolSize);
    const double textWidth = metrics.horizontalAdvance(text());
    // Centres symbol, gap and name as one group: in a button 80 wide with 50 of content, it starts
    // at 15.
    const double left = (width() - (side + gap + textWidth)) / 2;
    const QRectF symbolRect(left, (height() - side) / 2, side, side);
    Icons::builtIn().draw(painter, symbolFor(m_tab), symbolRect, color, Design::symbolWeight(QFont::Medium));
    painter.setFont(font);
    painter.setPen(color);
    // The extra 1 gives the text slack, so rounding of its measured width does not cut the last
    // letter.
    painter.drawText(QRectF(left + side + gap, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(Design::withOpacity(Design::color(*this, Design::Role::accent), 0.5), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 because the pen is 2 wide and centred on its path; the ring then stays inside
        // the button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

TabBar::TabBar(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_shown(model->tab)
    , m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("tabBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (const PanelModel::Tab tab : PanelModel::allTabs) {
        auto* button = new TabButton(tab, this);
        m_buttons[indexOf(tab)] = button;
        // Equal stretch makes the buttons equally wide. In a bar 328 wide, four buttons share 328
        // − 2 × 3 − 3 × 2 = 316, so 79 each.
        row->addWidget(button, 1);
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            // The bar follows once the model tells its views; the page shows the same turn.
            m_model.set(&PanelModel::State::tab, tab);
        });
    }
    m_slide->setDuration(150);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toRectF();
        update();
    });
    m_model.follow(this, {PanelSlice::navigation}, [this] { refresh(); });
    // m_shown already equals the model's tab here, so this call marks the selected button and
    // returns. The highlight stays empty until the first resize, when the buttons have their
    // places.
    refresh();
}

TabButton* TabBar::button(PanelModel::Tab tab) const
{
    return m_buttons[indexOf(tab)];
}

QRectF TabBar::selectionRect() const
{
    return QRectF(button(m_shown)->geometry());
}

void TabBar::refresh()
{
    const PanelModel::Tab tab = m_model->tab;
    for (TabButton* button : m_buttons)
        button->setSelected(button->tab() == tab);
    if (tab == m_shown)
        return;
    // Taken from the highlight as drawn now, not from the old tab's button, so a change in
    // mid-slide goes on from where the highlight is without a jump.
    const QRectF from = m_highlight;
    m_shown = tab;
    // A hidden bar, or one whose highlight has no place yet, has nothing to slide from, so the
    // highlight is put there at once.
    if (isVisible() && !from.isEmpty()) {
        // start() does nothing on a running animation, so a slide under way has to be stopped
        // before it can run its full time again.
        m_slide->stop();
        m_slide->setStartValue(from);
        m_slide->setEndValue(selectionRect());
        m_slide->start();
    } else {
        m_highlight = selectionRect();
        update();
    }
}

void TabBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A slide still running would go on towards a rectangle measured at the old size and overwrite
    // the one set below.
    m_slide->stop();
    m_highlight = selectionRect();
}

void TabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Design::Colors& colors = Design::colors(*this);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(background, colors.card);
    if (m_highlight.isEmpty())
        return;
    // The raised background of the selected tab: black at 8 % one point below, radius 1.
    painter.setBrush(QColor(0, 0, 0, 20));
    // A highlight at (3, 3) sized 79 × 27 gives a shadow at (2.5, 3.5) sized 80 × 28. The
    // highlight painted next covers most of it, leaving half a point at each side and 1.5 below.
    painter.drawRoundedRect(m_highlight.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), 7.5, 7.5);
    painter.setBrush(colors.controlBackground);
    painter.drawRoundedRect(m_highlight, 7, 7);
}

} // namespace tamblor
