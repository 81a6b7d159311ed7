#pragma once

#include "app/FilePanels.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tamblor {

// The installed applications to choose one from: a search field over their names, the list sorted
// by the name a user sees (with the icons), and the accepting button, which needs a choice. Return
// in the search field takes the selected application; a double click takes the one clicked.
class AppChooserDialog final : public QDialog {
public:
    explicit AppChooserDialog(const AppPanel& panel, QWidget* parent = nullptr);

    // The selected application once the dialog was accepted; none before or after a cancel.
    std::optional<DesktopEntry> chosen() const;

    // The name shown for an application: its name in the user's language, else its name, else its id.
    static QString shownName(const DesktopEntry& app);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    QPushButton* acceptButton() const { return m_accept; }

private:
    void filter(const QString& text);
    void selectionChanged();

    std::vector<DesktopEntry> m_applications;
    QLineEdit* m_search;
    QListWidget* m_list;
    QPushButton* m_accept;
};

} // namespace tamblor
