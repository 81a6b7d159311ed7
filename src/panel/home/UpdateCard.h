#pragma once

#include "panel/PanelModel.h"
#include "panel/home/TintedCard.h"

#include <functional>
#include <optional>
#include <tuple>
#include <string>

namespace tamblor {

// A newer version on offer: "Update Now" (or "Try Again" after a failure, the failure in orange
// above it), "Skip This Version" or the website's download page; while updating, a spinner and the
// updater's status instead of the buttons.
class UpdateCard final : public TintedCard {
    Q_OBJECT

public:
    using OpenURL = std::function<void(const std::string& url)>;

    UpdateCard(PanelModel& model, PanelModel::Release update, OpenURL openURL, QWidget* parent = nullptr);

    const PanelModel::Release& update() const { return m_update; }
    void refresh();

private:
    PanelModel& m_model;
    PanelModel::Release m_update;
    OpenURL m_openURL;
    bool m_built = false;
    std::tuple<std::string, bool, std::optional<std::string>> m_shown;
};

} // namespace tamblor
