/*
 * Shows one application key as a row with its icon, a readable label, a style menu and a remove
 * button. The menu is bound to a copy of the style passed to the constructor, so the bound value
 * never changes during the row's life: a choice or a removal only calls the owner's callback. The
 * static functions turn keys and style words into display text, and painting uses the row's place
 * in its section.
 */
#include "panel/pages/AppStyleRow.h"

#include "cleanup/AppStyle.h"
#include "panel/Design.h"
#include "panel/kit/CardSlice.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppIcons.h"
#include "support/Text.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace tamblor {

std::string AppStyleRow::label(std::string_view key)
{
    if (!key.ends_with('*'))
        return std::string(key);
    std::string_view rest = key.substr(0, key.size() - 1);
    if (rest.ends_with('.') || rest.ends_with('-'))
        rest.remove_suffix(1);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // find() gives npos at the last part, and min() turns that into the length, so the loop takes
    // the last part and then stops. "com.jetbrains" has 13 characters: the parts end at 3 and 13,
    // and start becomes 14. Empty parts, as between two dots, are skipped.
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find('.', start), rest.size());
        if (end > start)
            parts.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    // With two or more parts the second is the vendor, as in "com.jetbrains"; a single part, as in
    // "jetbrains", is the vendor itself.
    const std::string vendor = parts.size() >= 2 ? std::string(parts[1])
        : parts.size() == 1                      ? std::string(parts[0])
                                                 : "";
    static const std::map<std::string, std::string, std::less<>> spellings{
        {"jetbrains", "JetBrains"}, {"microsoft", "Microsoft"}, {"google", "Google"}, {"apple", "Apple"}};
    const std::string lower = Text::lowercased(vendor);
    if (const auto known = spellings.find(lower); known != spellings.end())
        return known->second + " apps";
    // Each word with a capital first letter, the rest in lower case.
    QString words = QString::fromStdString(lower);
    bool startOfWord = true;
    for (QChar& c : words) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return words.toStdString() + " apps";
}

// Finds the label by the object name the constructor gives it, so the two strings must stay the
// same. A null row, or one without such a label, gives an empty string.
QString AppStyleRow::labelText(const QWidget* row)
{
    const auto* label = row ? row->findChild<const TextLabel*>(QStringLiteral("label")) : nullptr;
    return label ? label->text() : QString();
}

std::string AppStyleRow::styleTitle(std::string_view style)
{
    QString title = qs(style);
    // An empty QString has no first character to index, so an empty style stays empty.
    if (!title.isEmpty())
        title[0] = title[0].toUpper();
    return title.toStdString();
}

AppStyleRow::AppStyleRow(const std::string& key,
    const std::string& style,
    bool first,
    bool last,
    std::function<void(const std::string&)> choose,
    std::function<void()> remove,
    QWidget* parent)
    : QWidget(parent)
    , m_first(first)
    , m_last(last)
    , m_menu(new MenuPicker)
    , m_remove(new PlainButton({}, 13, QFont::Normal, Design::Role::tertiary, "xmark.circle.fill"))
{
    setObjectName(QStringLiteral("appStyle:") + QString::fromStdString(key));
    setMinimumHeight(38);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    if (const auto icon = AppIcons::icon(key)) {
        auto* image = new QLabel;
        image->setObjectName(QStringLiteral("appIcon"));
        image->setFixedSize(22, 22);
        image->setScaledContents(true);
        // The pixmap is requested for the row's device pixel ratio, so at a ratio of 2 it can hold
        // 44 by 44 pixels for a 22 by 22 label. Scaled contents stretch a smaller image to the
        // same square.
        image->setPixmap(icon->pixmap(QSize(22, 22), devicePixelRatioF()));
        row->addWidget(image);
    } else {
        auto* symbol = new SymbolView("app.dashed", 16, QFont::Normal, Design::Role::tertiary);
        symbol->setObjectName(QStringLiteral("placeholderIcon"));
        symbol->setFixedSize(22, 22);
        row->addWidget(symbol);
    }
    auto* text = new TextLabel(QString::fromStdString(label(key)), 13);
    text->setWrapsAnywhere(true);
    text->setObjectName(QStringLiteral("label"));
    // The label of a pattern hides the key it stands for, so the tooltip gives the key unchanged.
    text->setToolTip(QString::fromStdString(key));
    row->addWidget(text, 1);
    row->addSpacing(6);

    std::vector<MenuPicker::Option> options;
    for (std::string_view known : AppStyle::styles)
        options.push_back({std::string(known), styleTitle(known)});
    // A stored word that is none of the five stays on offer until one of them is picked.
    if (std::find(AppStyle::styles.begin(), AppStyle::styles.end(), style) == AppStyle::styles.end())
        options.push_back({style, style});
    m_menu->setObjectName(QStringLiteral("styleMenu"));
    m_menu->setOptions(std::move(options));
    m_menu->setFixedWidth(104);
    m_menu->bind([style] { return style; },
        [choose = std::move(choose)](const std::string& chosen) {
            if (choose)
                choose(chosen);
        });
    row->addWidget(m_menu);
    m_remove->setObjectName(QStringLiteral("removeStyle"));
    m_remove->setToolTip(QStringLiteral("Remove (uses the default style)"));
    row->addWidget(m_remove);
    // Connected only when there is an action, because calling an empty std::function throws; the
    // menu's callback checks `choose` for the same reason.
    if (remove)
        connect(m_remove, &QAbstractButton::clicked, this, [remove = std::move(remove)] { remove(); });
}

void AppStyleRow::paintEvent(QPaintEvent*)
{
    // 44 equals the label's left edge: 12 of margin, 22 of icon and 10 of spacing.
    paintCardSlice(*this, m_first, m_last, 44);
}

} // namespace tamblor
