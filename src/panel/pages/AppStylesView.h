#pragma once

#include "panel/pages/CoalescedRefresh.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tamblor {

class PanelModel;
class PillButton;
class Scheduler;
class TextLabel;

// The app-styles page: the per-app writing styles (cleanup.appStyles), split into the apps installed
// here and the others, each with a style menu and a remove button, plus buttons that add the app in
// front and any installed app. Every change is one patch of the whole object through the shell.
class AppStylesView final : public QWidget {
    Q_OBJECT

public:
    AppStylesView(PanelModel& model, Scheduler& scheduler, QWidget* parent = nullptr);
    ~AppStylesView() override;

    // The keys with an icon and those without, each sorted by the user's collation ignoring case.
    static std::vector<std::string> installed(const std::map<std::string, std::string>& rules);
    static std::vector<std::string> notInstalled(const std::map<std::string, std::string>& rules);
    // The title of the add-front-app button, or nothing when no button is shown.
    static std::optional<std::string> addFrontAppTitle(const std::optional<std::string>& frontAppName,
        const std::map<std::string, std::string>& rules);
    static std::string note(const std::string& defaultStyle);

private:
    void scheduleRefresh();
    void refresh();
    void send(std::map<std::string, std::string> rules);

    PanelModel& m_model;
    Scheduler& m_scheduler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CoalescedRefresh m_pendingRefresh{m_scheduler, m_alive, [this] { refresh(); }};

    TextLabel* m_note;
    PillButton* m_addFront;
    QScrollArea* m_scroll;
    QWidget* m_content = nullptr;
};

} // namespace tamblor
