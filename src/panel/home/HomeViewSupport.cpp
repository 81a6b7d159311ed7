/*
 * Provides the small pieces that views are assembled from: trimmed strings, margin-free box
 * layouts, ready-styled buttons, a text field and a notice title, plus the way to empty a layout
 * again. The button, field and title builders return widgets without a parent, so the caller has
 * to put them into a layout or give them an owner.
 */
#include "panel/home/HomeViewSupport.h"

#include "panel/kit/PlainButton.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "support/Text.h"

#include <QLayoutItem>
#include <QLineEdit>
#include <QWidget>

namespace tamblor::HomeView {

std::string trimSpacesAndTabs(std::string_view text)
{
    // "  a b\t" gives first 2 and last 4, so three characters are kept: "a b".
    const auto first = text.find_first_not_of(" \t");
    // Empty or all-blank text ends here; substr() would throw for a start of npos.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string trimWhitespace(std::string_view text)
{
    return std::string(Text::trimmed(text));
}

QVBoxLayout* column(double spacing, QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    // The cast drops any fraction: 6.5 becomes 6.
    layout->setSpacing(int(spacing));
    return layout;
}

QHBoxLayout* row(double spacing, QWidget* owner)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(spacing));
    return layout;
}

PlainButton* linkButton(const QString& title, double pixelSize, const char* objectName)
{
    auto* button = new PlainButton(title, pixelSize, QFont::Normal, Design::Role::accent);
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

PlainButton* iconButton(std::string symbol,
    double pixelSize,
    QFont::Weight weight,
    Design::Role role,
    const QString& toolTip,
    const char* objectName)
{
    auto* button = new PlainButton({}, pixelSize, weight, role, std::move(symbol));
    button->setObjectName(QString::fromLatin1(objectName));
    button->setToolTip(toolTip);
    return button;
}

QLineEdit* field(const QString& placeholder, const char* objectName)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(placeholder);
    edit->setFont(Design::font(12));
    return edit;
}

// A title line of a notice card: a symbol and a 12-pt semibold title in the tint.
QWidget* noticeTitle(const char* symbol, const QString& title, Design::Role tint)
{
    auto* box = new QWidget;
    auto* layout = row(6, box);
    layout->addWidget(new SymbolView(symbol, 12, QFont::DemiBold, tint));
    auto* label = new TextLabel(title, 12, QFont::DemiBold, tint);
    label->setObjectName(QStringLiteral("noticeTitle"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return box;
}

void clearLayout(QLayout* layout)
{
    // takeAt() hands over ownership of the item and returns null once the layout is empty, which
    // ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the widget may be the one whose click led here.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout())
            clearLayout(inner);
        // Deleting a widget's item leaves the widget alone, hence the deleteLater() above; for a
        // nested layout the item is the layout itself.
        delete item;
    }
}

} // namespace tamblor::HomeView
