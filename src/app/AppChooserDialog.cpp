/*
 * Shows a list of applications, narrows it as the user types and hands back the entry picked. The
 * rows are sorted but the entries are not: each row carries its entry's index, which the filter
 * and the final lookup use to get back to it. Typing hides rows and may move the selection, and
 * the selection in turn decides whether the accepting button is enabled. The result is read from
 * the list's selection after the dialog closes, so any ending other than acceptance clears that
 * selection.
 */
#include "app/AppChooserDialog.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace tamblor {

namespace {

// Holds the index into m_applications, which differs from the row number once the list is sorted.
constexpr int entryRole = Qt::UserRole;

// An icon is either an absolute path, such as /usr/share/pixmaps/editor.png, or a name to look up
// in the icon theme, such as text-editor. Without one the row gets a null icon and shows just its
// text.
QIcon iconOf(const DesktopEntry& app)
{
    if (app.icon.empty())
        return {};
    const QString icon = QString::fromStdString(app.icon);
    if (icon.startsWith(QLatin1Char('/')))
        return QIcon(icon);
    return QIcon::fromTheme(icon);
}

// Up, Down, Page Up and Page Down in the search field move through the list.
class ListKeys final : public QObject {
public:
    ListKeys(QListWidget* list, QObject* parent)
        : QObject(parent)
        , m_list(list)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown)
            return QObject::eventFilter(watched, event);
        // The list gets a fresh event without modifiers, so Shift+Down moves just as Down does.
        // sendEvent delivers it before returning, which is why it can live on the stack.
        QKeyEvent copy(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(m_list, &copy);
        // The key stops here and doesn't reach the search field, which keeps the focus, so the
        // user can go on typing.
        return true;
    }

private:
    QListWidget* m_list;
};

} // namespace

AppChooserDialog::AppChooserDialog(const AppPanel& panel, QWidget* parent)
    : QDialog(parent)
    , m_applications(panel.applications)
{
    setWindowTitle(QString::fromStdString(panel.title));
    setObjectName(QStringLiteral("appChooser"));
    resize(420, 480);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("appChooserSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search applications"));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("appChooserList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setIconSize(QSize(24, 24));
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(QStringLiteral("Applications"));

    // Sorted as a user reads names: case and accents don't split the list.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers: "Editor 9" comes before "Editor 10".
    collator.setNumericMode(true);
    std::vector<std::size_t> order(m_applications.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Only the indices are sorted, so m_applications keeps its order and the stored indices stay
    // valid. Entries with equal names stay in the order the panel gave them.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return collator.compare(shownName(m_applications[a]), shownName(m_applications[b])) < 0;
    });
    for (const std::size_t index : order) {
        const DesktopEntry& app = m_applications[index];
        // Passing the list as parent appends the row and gives the list ownership of it, so the
        // rows end up in sorted order.
        auto* item = new QListWidgetItem(iconOf(app), shownName(app), m_list);
        item->setData(entryRole, static_cast<qulonglong>(index));
        // The id tells apart two applications shown under the same name.
        item->setToolTip(QString::fromStdString(app.id));
    }

    auto* buttons = new QDialogButtonBox(this);
    m_accept = buttons->addButton(panel.prompt.empty() ? QStringLiteral("Open") : QString::fromStdString(panel.prompt),
        QDialogButtonBox::AcceptRole);
    m_accept->setObjectName(QStringLiteral("appChooserAccept"));
    m_accept->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);

    // The dialog is the filter's parent and deletes it.
    m_search->installEventFilter(new ListKeys(m_list, this));
    connect(m_search, &QLineEdit::textChanged, this, &AppChooserDialog::filter);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &AppChooserDialog::selectionChanged);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item && !item->isHidden()) {
            // chosen() reads the selection, so the activated row must be the selected one before
            // the dialog accepts.
            m_list->setCurrentItem(item);
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_accept->isEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this](int result) {
        if (result != QDialog::Accepted)
            m_list->clearSelection();
    });
    // The signal comes only with a change, so the button's first state is set by hand: nothing is
    // selected yet and it starts disabled.
    selectionChanged();
    m_search->setFocus();
}

QString AppChooserDialog::shownName(const DesktopEntry& app)
{
    if (!app.localizedName.empty())
        return QString::fromStdString(app.localizedName);
    if (!app.name.empty())
        return QString::fromStdString(app.name);
    return QString::fromStdString(app.id);
}

std::optional<DesktopEntry> AppChooserDialog::chosen() const
{
    // QDialog's result is Rejected until the dialog is accepted, so an open dialog gives no entry
    // even with a row selected.
    if (result() != QDialog::Accepted)
        return std::nullopt;
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty() || selected.front()->isHidden())
        return std::nullopt;
    return m_applications[selected.front()->data(entryRole).toULongLong()];
}

void AppChooserDialog::filter(const QString& text)
{
    // A search of nothing but spaces counts as empty and shows every row.
    const QString wanted = text.trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const DesktopEntry& app = m_applications[item->data(entryRole).toULongLong()];
        // The unlocalized name and the id match too: an application shown as "Rechner" with the
        // name "Calculator" is found by typing "calc".
        const bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive)
            || QString::fromStdString(app.name).contains(wanted, Qt::CaseInsensitive)
            || QString::fromStdString(app.id).contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !firstShown)
            firstShown = item;
    }
    // The selection follows the search: a hidden choice would be added unseen.
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // A selected row that still matches stays selected, even when another match stands above it.
    if (!selected.isEmpty() && !selected.front()->isHidden())
        return;
    m_list->clearSelection();
    // With an empty search no row is picked for the user. After a search without matches is
    // cleared, all rows are back but none is selected.
    if (firstShown && !wanted.isEmpty())
        m_list->setCurrentItem(firstShown);
    // Hiding a row doesn't emit itemSelectionChanged, so the button is brought up to date here
    // whatever the calls above changed.
    selectionChanged();
}

void AppChooserDialog::selectionChanged()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    m_accept->setEnabled(!selected.isEmpty() && !selected.front()->isHidden());
}

} // namespace tamblor
