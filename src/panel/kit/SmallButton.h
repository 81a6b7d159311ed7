#pragma once

#include <QString>

class QPushButton;

namespace tamblor {

// A standard push button in the small control size: 11 pt text, as wide as its title. The title is
// plain text ("&" shows as itself).
QPushButton* smallButton(const QString& title, const QString& objectName);

} // namespace tamblor
