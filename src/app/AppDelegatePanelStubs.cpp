#include "app/AppDelegate.h"

// The panel operations whose work is still to come: each only says so in the log. An operation
// moves out of this file once it is built.

namespace tamblor {

void AppDelegate::panelChooseAppForStyle()
{
    notBuiltYet("panelChooseAppForStyle");
}

} // namespace tamblor
