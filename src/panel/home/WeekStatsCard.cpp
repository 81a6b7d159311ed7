/*
 * Turns the model's weekly writing statistics into three tiles and two lines that can be hidden.
 * The constructor lays everything out once; refresh() then rewrites texts and visibility in place,
 * first directly and afterwards on changes of the settings or statistics slice. Settings matter
 * because the tooltip of the edits line names the hotkey. The text helpers are static and read no
 * card state.
 */
#include "panel/home/WeekStatsCard.h"

#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/home/StatTile.h"
#include "panel/kit/Card.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/TextLabel.h"

#include <QLocale>

#include <algorithm>

namespace tamblor {

using namespace HomeView;

namespace {

const QString dash = QStringLiteral("–");

// Both forms bring their own leading space: a count of 1 with " draft" and " drafts" gives "1
// draft".
std::string counted(std::int64_t count, const char* one, const char* many)
{
    return std::to_string(count) + (count == 1 ? one : many);
}

} // namespace

WeekStatsCard::WeekStatsCard(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_allTime(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
    , m_words(new StatTile({}, {}))
    , m_speed(new StatTile({}, tr("words / min")))
    , m_saved(new StatTile({}, tr("saved")))
    , m_edits(new TextLabel({}, 11, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("weekStatsCard"));
    m_allTime->setObjectName(QStringLiteral("allTimeWords"));
    m_words->setObjectName(QStringLiteral("wordsTile"));
    m_speed->setObjectName(QStringLiteral("speedTile"));
    m_saved->setObjectName(QStringLiteral("savedTile"));
    m_edits->setObjectName(QStringLiteral("editsLine"));
    m_speed->setToolTip(tr("Your speaking speed while dictating"));
    m_saved->setToolTip(tr("Compared with typing the same words at 40 words a minute"));
    m_edits->setWordWrap(true);

    auto* outer = column(0, this);
    auto* card = new Card(12);
    outer->addWidget(card);
    card->contentLayout()->setSpacing(10);
    auto* header = row(6);
    auto* title = sectionHeading(tr("THIS WEEK"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_allTime);
    card->contentLayout()->addLayout(header);
    auto* tiles = row(8);
    // Equal stretch shares the width evenly, and the top alignment keeps the values level when one
    // of them wraps.
    for (StatTile* tile : {m_words, m_speed, m_saved})
        tiles->addWidget(tile, 1, Qt::AlignTop);
    card->contentLayout()->addLayout(tiles);
    card->addWidget(m_edits);
    m_model.follow(this, {PanelSlice::settings, PanelSlice::statistics}, [this] { refresh(); });
    refresh();
}

std::string WeekStatsCard::editsLine(const WritingStats::Summary& week)
{
    std::vector<std::string> parts;
    if (week.polishes >= 1)
        parts.push_back(counted(week.polishes, " text polished", " texts polished"));
    if (week.edits >= 1)
        parts.push_back(counted(week.edits, " edit by voice", " edits by voice"));
    if (week.drafts >= 1)
        parts.push_back(counted(week.drafts, " draft", " drafts"));
    std::string line;
    // The separator goes before each part but the first, so a skipped count leaves no stray dot: 0
    // polishes, 2 edits and 1 draft give "2 edits by voice · 1 draft".
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " · ") + part;
    return line;
}

QString WeekStatsCard::savedText(const WritingStats::Summary& week)
{
    if (week.words < 1)
        return dash;
    // Speaking time is taken from typing time: 400 words need 400 / 40 * 60 = 600 s, and 150 s of
    // speaking leaves 450 s. Slow speech, such as 20 words in 45 s, would give -15 and is held at
    // 0.
    const double saved = std::max(0.0, double(week.words) / typingWordsPerMinute * 60 - week.seconds);
    return qs(WritingStats::formatDuration(saved));
}

QString WeekStatsCard::grouped(std::int64_t count)
{
    // In a US English locale 12345 becomes 12,345.
    return QLocale().toString(qlonglong(count));
}

void WeekStatsCard::refresh()
{
    const WritingStats::Summary& week = m_model->weekStats;
    m_words->set(grouped(week.words), week.words == 1 ? tr("word") : tr("words"));
    const auto speed = week.wordsPerMinute();
    m_speed->set(speed ? QString::number(*speed) : dash, tr("words / min"));
    m_saved->set(savedText(week), tr("saved"));
    // Equal counts hide the total, as it would only repeat the words tile.
    const bool more = m_model->allTimeWords > week.words;
    m_allTime->setVisible(more);
    if (more)
        m_allTime->setText(tr("%1 words in all").arg(grouped(m_model->allTimeWords)));
    const std::string edits = editsLine(week);
    m_edits->setVisible(!edits.empty());
    m_edits->setText(qs(edits));
    m_edits->setToolTip(tr("Texts you changed or had written with %1 + Ctrl. Not in the words above: nothing was "
                           "dictated into them.")
                            .arg(qs(m_model->hotkeyName)));
}

} // namespace tamblor
