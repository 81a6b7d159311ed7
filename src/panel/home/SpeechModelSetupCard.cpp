/*
 * Fills a blue notice card with a heading, a short reason and a compact row for each missing
 * speech model. The heading and reason are built once, in the initialiser of m_rows, where the
 * base card's content layout already exists. After that refresh() runs on changes of the
 * speechModels slice: it first matches the rows to the missing ids, then hands each row its newest
 * state.
 */
#include "panel/home/SpeechModelSetupCard.h"

#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/home/SpeechModelRowView.h"
#include "panel/kit/TextLabel.h"

#include <QVBoxLayout>

namespace tamblor {

using namespace HomeView;

namespace {

QVBoxLayout* rowsLayout(QVBoxLayout* content)
{
    content->addWidget(
        noticeTitle("arrow.down.circle.fill", QObject::tr("Download the speech model"), Design::Role::blue));
    auto* why = new TextLabel(QObject::tr("Tamblor needs it to turn your voice into text. It's downloaded once, "
                                          "then dictation works offline."),
        11, QFont::Normal, Design::Role::secondary);
    why->setWordWrap(true);
    content->addWidget(why);
    auto* rows = column(8);
    content->addLayout(rows);
    return rows;
}

} // namespace

SpeechModelSetupCard::SpeechModelSetupCard(PanelModel& model,
    ModelDownloader* downloader,
    SpeechModelRowView::Lookup lookup,
    QWidget* parent)
    : TintedCard(Design::Role::blue, 0.08, 0.22, parent)
    , m_model(model)
    , m_downloader(downloader)
    , m_lookup(std::move(lookup))
    , m_rows(rowsLayout(content()), false)
{
    setObjectName(QStringLiteral("speechModelSetupCard"));
    m_model.follow(this, {PanelSlice::speechModels}, [this] { refresh(); });
    refresh();
}

void SpeechModelSetupCard::refresh()
{
    const auto missing = m_model->missingSpeechModels();
    std::vector<std::string> ids;
    for (const auto& row : missing)
        ids.push_back(row.id);
    // ids and missing share one order, so the index picks the row's own entry. The lambda refers
    // to locals and must not outlive this call.
    m_rows.sync(ids, [&](std::size_t index) {
        return new SpeechModelRowView(m_model, missing[index], true, m_downloader, m_lookup);
    });
    for (const auto& row : missing)
        m_rows.row(row.id)->setRow(row);
}

} // namespace tamblor
