#include "text/TextCursor.h"

#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

#include <cmath>

namespace tamblor::TextCursor {

std::optional<ScreenRect> bounds(Accessibility& accessibility, const ElementRef& element, TextRange range)
{
    return accessibility.boundsForRange(element, range);
}

bool plausible(const ScreenRect& rect)
{
    return rect.height >= 4 && rect.height <= 120 && !(rect.x == 0 && rect.y == 0) && std::isfinite(rect.x)
        && std::isfinite(rect.y);
}

std::optional<ScreenRect> screenRect(const TextDesktop& desktop)
{
    const auto field = FocusedElement::withSelection(desktop, FocusedElement::currentTextField(desktop));
    if (!field)
        return std::nullopt;
    Accessibility& accessibility = *desktop.accessibility;
    const std::int64_t caretAt = field->selection.location;
    if (const auto caret = bounds(accessibility, field->element, {caretAt, 0}); caret && plausible(*caret))
        return caret;
    if (caretAt > 0) {
        const auto previous = bounds(accessibility, field->element, {caretAt - 1, 1});
        if (previous && plausible(*previous))
            return ScreenRect{previous->x + previous->width, previous->y, 1, previous->height};
    }
    return std::nullopt;
}

} // namespace tamblor::TextCursor
