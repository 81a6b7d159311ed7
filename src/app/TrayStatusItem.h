#pragma once

#include "app/StatusItem.h"

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace tamblor {

// The status item as a Qt system-tray icon (StatusNotifierItem where the desktop has a host for
// it, else an XEmbed tray icon) with the tooltip "Tamblor" and a menu holding "Quit Tamblor". With
// no tray running it logs that once and shows itself when a tray starts. Needs the QApplication.
class TrayStatusItem final : public StatusItem {
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void show() override;
    void hide() override;
    void setSymbol(StatusSymbol symbol) override;
    std::optional<IconArea> iconArea() const override;
    void setMenu(const std::vector<MenuEntry>& entries) override;
    QMenu& menu() const { return *m_menu; }

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::optional<StatusSymbol> m_symbol;
};

} // namespace tamblor
