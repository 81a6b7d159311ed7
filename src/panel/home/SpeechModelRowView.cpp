/*
 * Shows one speech model with a title, a status line and a control that fits its state. New state
 * comes in through setRow(); subtitle() and control() derive the wording and the kind of control
 * from the row alone, and rebuildControl() makes the matching widgets. Clicks go out to the
 * downloader or the application's actions and leave m_row as it is, so the display changes when a
 * later setRow() call brings the result.
 */
#include "panel/home/SpeechModelRowView.h"

#include "panel/PanelActions.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "recognition/ModelDownloader.h"
#include "recognition/SpeechModel.h"

#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace tamblor {

using namespace HomeView;

// An empty lookup falls back to SpeechModel::named, so m_lookup can be called without a check. The
// icon, made for the non-compact form only, is picked from the id here, and setRow() doesn't
// change it.
SpeechModelRowView::SpeechModelRowView(PanelModel& model,
    PanelModel::SpeechModelRow row,
    bool compact,
    ModelDownloader* downloader,
    Lookup lookup,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_row(std::move(row))
    , m_compact(compact)
    , m_downloader(downloader)
    , m_lookup(lookup ? std::move(lookup) : Lookup(&SpeechModel::named))
    , m_title(new TextLabel({}, compact ? 12 : 13, compact ? QFont::Medium : QFont::Normal))
    , m_subtitle(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
    , m_control(new QWidget)
{
    setObjectName(QStringLiteral("speechModelRow"));
    m_title->setObjectName(QStringLiteral("speechModelTitle"));
    m_subtitle->setObjectName(QStringLiteral("speechModelSubtitle"));
    m_control->setObjectName(QStringLiteral("speechModelControl"));
    m_subtitle->setWrapsAnywhere(true);
    auto* layout = HomeView::row(10, this);
    layout->setContentsMargins(compact ? 0 : 12, compact ? 2 : 8, compact ? 0 : 12, compact ? 2 : 8);
    if (!compact) {
        setMinimumHeight(40);
        m_icon = new RowIcon(m_row.id == "small.en-q8_0" ? "textformat.abc" : "globe", Design::Role::orange);
        layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    auto* texts = column(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    // setRow() below asks m_control for its layout, so the layout has to exist first.
    column(0, m_control);
    layout->addWidget(m_control, 0, Qt::AlignVCenter);
    setRow(m_row);
}

// The first match wins, so an error hides progress, and progress text hides the checking message.
// A model not yet installed with detail "English" and size "190 MB" reads "English · 190 MB".
QString SpeechModelRowView::subtitle(const PanelModel::SpeechModelRow& row)
{
    if (row.error)
        return qs(*row.error);
    if (row.progressText)
        return qs(*row.progressText);
    if (row.verifying)
        return tr("Checking the download…");
    if (row.builtIn)
        return tr("%1 · built into this app").arg(qs(row.detail));
    if (row.installed)
        return qs(row.detail);
    return qs(row.detail) + QStringLiteral(" · ") + qs(row.sizeText);
}

// A known fraction comes first, so a running download shows its bar even if the row also has an
// error. An error turns Download into Try Again only while the model isn't installed.
SpeechModelRowView::Control SpeechModelRowView::control(const PanelModel::SpeechModelRow& row)
{
    if (row.fraction)
        return Control::progress;
    if (row.verifying)
        return Control::checking;
    if (!row.installed)
        return row.error ? Control::tryAgain : Control::download;
    return row.builtIn ? Control::builtIn : Control::installed;
}

// Cuts off rather than rounds, so 0.999 gives 99% and 100% waits for a full 1.0.
QString SpeechModelRowView::percent(double fraction)
{
    return QString::number(static_cast<long long>(std::trunc(fraction * 100))) + QStringLiteral("%");
}

void SpeechModelRowView::setRow(PanelModel::SpeechModelRow row)
{
    // Compared before m_row is overwritten, while it still holds the previous state.
    const bool controlChanged = control(row) != control(m_row) || row.error != m_row.error;
    m_row = std::move(row);
    m_title->setText(qs(m_row.title));
    m_subtitle->setText(subtitle(m_row));
    m_subtitle->setRole(m_row.error ? Design::Role::red : Design::Role::tertiary);
    // The constructor passes m_row itself, so nothing counts as changed then; the empty layout is
    // what triggers the first build.
    if (controlChanged || m_control->layout()->count() == 0) {
        rebuildControl();
    } else if (m_row.fraction) {
        // Progress moves the bar and the figure; the stop button stays under the pointer.
        if (auto* bar = m_control->findChild<QProgressBar*>(QStringLiteral("downloadBar")))
            bar->setValue(int(std::lround(std::clamp(*m_row.fraction, 0.0, 1.0) * 1000)));
        if (auto* figure = m_control->findChild<TextLabel*>(QStringLiteral("downloadPercent")))
            figure->setText(percent(*m_row.fraction));
    }
}

void SpeechModelRowView::rebuildControl()
{
    // Each control sits in one box of its own, so clearing the layout takes out the old control
    // whole while m_control stays in place.
    clearLayout(m_control->layout());
    auto* box = new QWidget;
    m_control->layout()->addWidget(box);
    switch (control(m_row)) {
    case Control::progress: {
        auto* layout = HomeView::row(6, box);
        auto* bar = new QProgressBar;
        // setRow() finds the bar and the figure by their object names; a different name here would
        // stop the updates without an error.
        bar->setObjectName(QStringLiteral("downloadBar"));
        bar->setRange(0, 1000);
        // control() returns progress only when fraction has a value, so it can be read here. In
        // thousandths, 0.4567 becomes 457, and 1.2 is clamped to 1000.
        bar->setValue(int(std::lround(std::clamp(*m_row.fraction, 0.0, 1.0) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedSize(80, 6);
        layout->addWidget(bar);
        auto* percentLabel = new TextLabel(percent(*m_row.fraction), 11, QFont::Normal, Design::Role::secondary);
        percentLabel->setObjectName(QStringLiteral("downloadPercent"));
        percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        percentLabel->setFixedWidth(30);
        layout->addWidget(percentLabel);
        auto* stopButton = iconButton(
            "xmark.circle.fill", 12, QFont::Normal, Design::Role::tertiary, tr("Stop the download"), "downloadStop");
        layout->addWidget(stopButton);
        connect(stopButton, &QAbstractButton::clicked, this, &SpeechModelRowView::stop);
        break;
    }
    case Control::checking: {
        auto* layout = HomeView::row(0, box);
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("checkingSpinner"));
        // A minimum and maximum of 0 make Qt show a busy indicator instead of a share done.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 16);
        layout->addWidget(spinner);
        break;
    }
    case Control::download:
    case Control::tryAgain: {
        auto* layout = HomeView::row(0, box);
        auto* button = smallButton(m_row.error ? tr("Try Again") : tr("Download"), "downloadButton");
        layout->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, &SpeechModelRowView::download);
        break;
    }
    case Control::installed:
    case Control::builtIn: {
        auto* layout = HomeView::row(8, box);
        auto* tick = new SymbolView("checkmark.circle.fill", 13, QFont::Normal, Design::Role::green);
        tick->setObjectName(QStringLiteral("installedTick"));
        tick->setToolTip(tr("Downloaded"));
        layout->addWidget(tick);
        // A built-in model gets the tick but no Remove link.
        if (!m_row.builtIn) {
            auto* remove = linkButton(tr("Remove"), 11, "removeModel");
            layout->addWidget(remove);
            const std::string id = m_row.id;
            connect(remove, &QAbstractButton::clicked, this, [this, id] {
                if (PanelActions* actions = m_model.actions())
                    actions->speechModels.remove(id);
            });
        }
        break;
    }
    }
}

// Like stop(), does nothing without actions, a downloader or a model that the lookup finds for the
// row's id.
void SpeechModelRowView::download()
{
    if (!m_model.actions() || !m_downloader)
        return;
    if (const auto model = m_lookup(m_row.id))
        m_downloader->download(*model);
}

void SpeechModelRowView::stop()
{
    if (!m_model.actions() || !m_downloader)
        return;
    if (const auto model = m_lookup(m_row.id))
        m_downloader->cancel(*model);
}

} // namespace tamblor
