#pragma once

#include "panel/Design.h"
#include "panel/PanelModel.h"

#include <QWidget>

#include <string>

namespace tamblor {

class Switch;
class TextLabel;

// The top of the tab column: the logo tile, "Tamblor" with the status line under it (a coloured
// dot and the status text), and the dictation on/off switch on the right. Refreshes itself on
// the model's change notice; the switch asks the application (settings.setEnabled) and shows the
// model's value until the refresh brings the new one, so without an application it springs back.
class HeaderView final : public QWidget {
    Q_OBJECT

public:
    explicit HeaderView(PanelModel& model, QWidget* parent = nullptr);

    // "Ready · hold Right Alt to dictate", "Off", "Listening…", …
    static std::string statusText(PanelModel::Status status, const std::string& hotkeyName);
    static Design::Role statusColor(PanelModel::Status status);

    Switch* enabledSwitch() const { return m_switch; }
    TextLabel* statusLabel() const { return m_status; }
    // The role the status dot is drawn in.
    Design::Role dotRole() const;

    // Re-reads the model.
    void refresh();

private:
    PanelModel& m_model;
    QWidget* m_dot;
    TextLabel* m_status;
    Switch* m_switch;
};

} // namespace tamblor
