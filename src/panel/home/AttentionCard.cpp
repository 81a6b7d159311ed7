/*
 * Shows the orange notice that setup is unfinished: one row for each permission still missing,
 * with a button that asks the actions to open its privacy page, then the warnings as plain text.
 * The card follows the model's status slice and calls refresh() itself, which compares the model's
 * two lists with the copies in m_shown and rebuilds the whole content on a difference.
 */
#include "panel/home/AttentionCard.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/TextLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

using namespace HomeView;

AttentionCard::AttentionCard(PanelModel& model, QWidget* parent)
    : TintedCard(Design::Role::orange, 0.10, 0.25, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("attentionCard"));
    m_model.follow(this, {PanelSlice::status}, [this] { refresh(); });
    refresh();
}

void AttentionCard::refresh()
{
    // Rebuilt only when what it shows changed, so a refresh leaves a focused button alone.
    auto shown = std::make_pair(m_model->permissions, m_model->warnings);
    // m_built is needed for the first call: with no permissions and no warnings the lists equal
    // the empty m_shown, and without the flag the title would not be made.
    if (m_built && shown == m_shown)
        return;
    m_built = true;
    m_shown = std::move(shown);
    clearContent();
    content()->addWidget(noticeTitle("exclamationmark.triangle.fill", tr("Finish setting up"), Design::Role::orange));
    for (const PanelModel::Permission& permission : m_model->permissions) {
        if (permission.granted)
            continue;
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("permissionRow"));
        auto* layout = row(8, line);
        auto* texts = column(1);
        auto* name = new TextLabel(tr("Allow %1").arg(qs(permission.name)), 12, QFont::Medium);
        name->setObjectName(QStringLiteral("permissionName"));
        auto* why = new TextLabel(qs(permission.why), 11, QFont::Normal, Design::Role::secondary);
        why->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(why);
        layout->addLayout(texts, 1);
        auto* open = smallButton(tr("Open"), "permissionOpen");
        layout->addWidget(open, 0, Qt::AlignVCenter);
        // The click handler keeps its own copy of the id, because the model's list may have been
        // replaced by the time the button is pressed.
        const std::string id = permission.id;
        connect(open, &QAbstractButton::clicked, this, [this, id] {
            if (PanelActions* actions = m_model.actions())
                actions->links.openPrivacy(id);
        });
        content()->addWidget(line);
    }
    for (const std::string& warning : m_model->warnings) {
        auto* label = new TextLabel(qs(warning), 11, QFont::Normal, Design::Role::secondary);
        label->setObjectName(QStringLiteral("warning"));
        label->setWordWrap(true);
        content()->addWidget(label);
    }
}

} // namespace tamblor
