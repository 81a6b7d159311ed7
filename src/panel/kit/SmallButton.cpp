/*
 * Builds a push button that keeps to its title's size, with ampersands doubled so none becomes a
 * shortcut mark.
 */
#include "panel/kit/SmallButton.h"

#include "panel/Design.h"
#include "panel/kit/QtStrings.h"

#include <QPushButton>

namespace tamblor {

QPushButton* smallButton(const QString& title, const QString& objectName)
{
    auto* button = new QPushButton(literalTitle(title));
    button->setObjectName(objectName);
    button->setFont(Design::font(11));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Inside a dialog, an auto-default button could be pressed by Enter.
    button->setAutoDefault(false);
    return button;
}

} // namespace tamblor
