/*
 * Picks the tray icon's symbol from three conditions and gives each symbol its icon name.
 */
#include "app/StatusItem.h"

namespace tamblor {

StatusSymbol statusSymbol(bool monitorRunning, bool microphoneAllowed, bool enabled)
{
    if (!monitorRunning || !microphoneAllowed)
        return StatusSymbol::warning;
    return enabled ? StatusSymbol::mic : StatusSymbol::micOff;
}

std::string_view symbolName(StatusSymbol symbol)
{
    switch (symbol) {
    case StatusSymbol::mic:
        return "mic";
    case StatusSymbol::micOff:
        return "mic.slash";
    case StatusSymbol::warning:
        return "exclamationmark.triangle";
    }
    // Reached only by a value outside the enumerators, which then shows as a warning.
    return "exclamationmark.triangle";
}

} // namespace tamblor
