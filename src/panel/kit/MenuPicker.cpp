/*
 * Shows the current option's title as a button and offers the options in a popup menu. A click
 * builds the menu from the options of that moment, and the chosen action hands its id to the
 * change callback, after which refresh() reads the value callback again. m_current holds the id
 * shown, and measuring and painting both go through shownTitle(), so they work on the same text.
 */
#include "panel/kit/MenuPicker.h"

#include "panel/Design.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/WrappedText.h"
#include "pill/Icons.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tamblor {

namespace {

constexpr double textSize = 12;
constexpr double chevronSize = 9;
constexpr double gap = 4;

QFont pickerFont()
{
    return Design::font(textSize, QFont::Normal);
}

} // namespace

MenuPicker::MenuPicker(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("menuPicker"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A title too long for its room goes onto further lines rather than being cut.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Parent layouts consult heightForWidth() for a widget whose size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, &MenuPicker::openOptions);
}

void MenuPicker::setOptions(std::vector<Option> options)
{
    if (options == m_options)
        return;
    // m_current is left alone, but its title may differ in the new list, so size and picture are
    // both renewed.
    m_options = std::move(options);
    updateGeometry();
    update();
}

void MenuPicker::bind(std::function<std::string()> value, std::function<void(const std::string&)> change)
{
    // The callbacks are kept until the next bind(), so whatever they capture must live as long as
    // the picker or until then.
    m_value = std::move(value);
    m_change = std::move(change);
    refresh();
}

void MenuPicker::refresh()
{
    if (!m_value)
        return;
    std::string value = m_value();
    // An unchanged value costs no layout or repaint, which makes frequent calls cheap.
    if (value == m_current)
        return;
    m_current = std::move(value);
    setAccessibleDescription(shownTitle());
    updateGeometry();
    update();
}

// The first option with the current id wins. An id that is not in the list is shown as it is, so
// the picker doesn't go blank when the options lack the bound value.
QString MenuPicker::shownTitle() const
{
    for (const Option& option : m_options) {
        if (option.id == m_current)
            return QString::fromStdString(option.title);
    }
    return QString::fromStdString(m_current);
}

QSize MenuPicker::sizeHint() const
{
    const double width = WrappedText::naturalWidth(shownTitle(), pickerFont()) + gap + Design::symbolSide(chevronSize);
    // The height is taken at one point more than the width, which leaves slack for rounding when
    // the title just fits on one line.
    return {int(std::ceil(width)), heightForWidth(int(std::ceil(width)) + 1)};
}

QSize MenuPicker::minimumSizeHint() const
{
    const QFontMetricsF metrics(pickerFont());
    // A title narrower than four Ms keeps its own width as the minimum, through the std::min
    // below.
    const double few = metrics.horizontalAdvance(QStringLiteral("MMMM")) + gap + Design::symbolSide(chevronSize);
    // One line high: the lines a narrower width needs come from heightForWidth.
    return {std::min(sizeHint().width(), int(std::ceil(few))), heightForWidth(sizeHint().width())};
}

bool MenuPicker::hasHeightForWidth() const
{
    return true;
}

int MenuPicker::heightForWidth(int width) const
{
    const QFont font = pickerFont();
    // The room for the text is the width less the gap and the chevron, exactly as in paintEvent();
    // the two must change together or lines would be cut.
    const double text = WrappedText::height(shownTitle(), font, width - gap - Design::symbolSide(chevronSize));
    // The font's line height and the floor of 20 keep an empty title from collapsing the button.
    return int(std::ceil(std::max({text, QFontMetricsF(font).height(), 20.0})));
}

void MenuPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const Design::Colors& colors = Design::colors(*this);
    const double chevron = Design::symbolSide(chevronSize);
    const QRectF text(0, 0, width() - chevron - gap, height());
    const QFont font = pickerFont();
    painter.setFont(font);
    painter.setPen(isDown() ? colors.secondary : colors.primary);
    WrappedText::draw(painter, shownTitle(), font, text, Qt::AlignRight | Qt::AlignVCenter);
    Icons::builtIn().draw(painter, "chevron.up.chevron.down",
        QRectF(width() - chevron, (height() - chevron) / 2, chevron, chevron), colors.secondary,
        Design::symbolWeight(QFont::DemiBold));
    if (hasFocus()) {
        painter.setPen(QPen(Design::withOpacity(colors.accent, 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void MenuPicker::openOptions()
{
    // The menu deletes itself on closing, which sets this QPointer back to null; until then
    // further clicks open nothing.
    if (m_menu)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuPickerOptions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const Option& option : m_options) {
        if (option.id.empty() && option.title.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(literalTitle(qs(option.title)));
        action->setCheckable(true);
        action->setChecked(option.id == m_current);
        // The id is captured by value because setOptions() may replace the list while the menu is
        // open.
        connect(action, &QAction::triggered, this, [this, id = option.id] { choose(id); });
    }
    m_menu = menu;
    // Opened without a nested event loop: the choice arrives through the action.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void MenuPicker::choose(const std::string& id)
{
    // The change callback may delete this picker, for example by rebuilding the page. The guard
    // then reads null, and no member may be touched.
    QPointer<MenuPicker> guard(this);
    if (m_change)
        m_change(id);
    if (!guard)
        return;
    if (m_value) {
        // A bound picker takes what the value callback reads, so a choice the model turned down
        // leaves the old id. An unbound one has no such source and adopts the chosen id itself.
        refresh();
    } else if (id != m_current) {
        m_current = id;
        updateGeometry();
        update();
    }
}

} // namespace tamblor
