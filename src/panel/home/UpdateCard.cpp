/*
 * Offers one release, fixed at construction, and rebuilds the card's content from the model's
 * update state. updating and updateProgress together choose between three layouts: a busy line, a
 * failure with a retry, or the plain offer. The same updateProgress text is a status while
 * updating is true and a failure once it is false. Clicks go out through the model's actions or
 * the given URL function, while changes of the updates slice come in through refresh().
 */
#include "panel/home/UpdateCard.h"

#include "panel/PanelActions.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

using namespace HomeView;

UpdateCard::UpdateCard(PanelModel& model, PanelModel::Release update, OpenURL openURL, QWidget* parent)
    : TintedCard(Design::Role::green, 0.08, 0.22, parent)
    , m_model(model)
    , m_update(std::move(update))
    , m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("updateCard"));
    m_model.follow(this, {PanelSlice::updates}, [this] { refresh(); });
    refresh();
}

void UpdateCard::refresh()
{
    // Rebuilt only when what it shows changed, so a refresh leaves a focused button alone.
    auto shown = std::make_tuple(m_model->version, m_model->updating, m_model->updateProgress);
    // m_built forces the first build: an empty version with no update running and no progress
    // would equal the default m_shown, and the card would stay empty. The release is not compared
    // because it does not change after construction.
    if (m_built && shown == m_shown)
        return;
    m_built = true;
    m_shown = std::move(shown);
    clearContent();
    content()->addWidget(noticeTitle(
        "arrow.down.app.fill", tr("Tamblor %1 is available").arg(qs(m_update.version)), Design::Role::green));
    auto* description = new TextLabel(tr("You have %1. Update Now downloads it and restarts Tamblor. Your settings, "
                                         "word list and notes stay as they are.")
                                          .arg(qs(m_model->version)),
        11, QFont::Normal, Design::Role::secondary);
    description->setObjectName(QStringLiteral("updateDescription"));
    description->setWordWrap(true);
    content()->addWidget(description);

    const auto& progress = m_model->updateProgress;
    if (m_model->updating) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("updateBusy"));
        auto* layout = row(8, line);
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("updateSpinner"));
        spinner->setRange(0, 0); // busy
        spinner->setTextVisible(false);
        spinner->setFixedSize(14, 14);
        layout->addWidget(spinner);
        auto* status
            = new TextLabel(progress ? qs(*progress) : tr("Updating…"), 11, QFont::Normal, Design::Role::secondary);
        status->setObjectName(QStringLiteral("updateStatus"));
        layout->addWidget(status, 1);
        content()->addWidget(line);
        // No button is made on this path and clearContent() has dropped the old default, so Return
        // has no button to press during an update.
        return;
    }
    if (progress) {
        auto* failure = new TextLabel(qs(*progress), 11, QFont::Normal, Design::Role::orange);
        failure->setObjectName(QStringLiteral("updateFailure"));
        failure->setWordWrap(true);
        content()->addWidget(failure);
    }
    auto* buttons = new QWidget;
    auto* layout = row(10, buttons);
    auto* install = smallButton(progress ? tr("Try Again") : tr("Update Now"), "updateInstall");
    setDefaultButton(install);
    layout->addWidget(install);
    // The actions are looked up at the click, and a click without them does nothing.
    connect(install, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->updates.install();
    });
    if (progress) {
        auto* website = linkButton(tr("Download from the website"), 11, "updateWebsite");
        layout->addWidget(website);
        // Calling an empty std::function throws, so a card without an m_openURL ignores the click.
        connect(website, &QAbstractButton::clicked, this, [this] {
            if (m_openURL)
                m_openURL(m_update.downloadURL);
        });
    } else {
        auto* skip = linkButton(tr("Skip This Version"), 11, "updateSkip");
        layout->addWidget(skip);
        connect(skip, &QAbstractButton::clicked, this, [this] {
            if (PanelActions* actions = m_model.actions())
                actions->updates.skip();
        });
    }
    layout->addStretch(1);
    content()->addWidget(buttons);
}

} // namespace tamblor
