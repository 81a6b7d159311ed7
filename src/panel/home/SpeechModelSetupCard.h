#pragma once

#include "panel/home/KeyedRows.h"
#include "panel/home/SpeechModelRowView.h"
#include "panel/home/TintedCard.h"

#include <string>

namespace tamblor {

class ModelDownloader;
class PanelModel;
class SpeechModelRowView;

// "Download the speech model": why the download is needed and a compact row for each speech model
// the settings need that is not on disk.
class SpeechModelSetupCard final : public TintedCard {
    Q_OBJECT

public:
    SpeechModelSetupCard(PanelModel& model,
        ModelDownloader* downloader,
        SpeechModelRowView::Lookup lookup = {},
        QWidget* parent = nullptr);

    void refresh();
    SpeechModelRowView* row(const std::string& id) const { return m_rows.row(id); }

private:
    PanelModel& m_model;
    ModelDownloader* m_downloader;
    SpeechModelRowView::Lookup m_lookup;
    KeyedRows<std::string, SpeechModelRowView> m_rows;
};

} // namespace tamblor
