#include "text/TextCursor.h"

#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tamblor::TextCursor {
namespace {

// A rectangle whose position can be used though its size can't: KDE's editor gives each
// character's top left corner and the distance to the next character on the same line, so its
// height is 0 (negative at the end of a line).
bool positionOnly(const ScreenRect& rect)
{
    return std::isfinite(rect.x) && std::isfinite(rect.y) && !(rect.x == 0 && rect.y == 0) && rect.height <= 0;
}

// The caret at `caret` (its top at `top`) gets the height of its line: the distance from it to
// the start of the next line or from the end of the line before, the smaller (a long line may
// wrap). None when the field has one line only.
std::optional<double>
lineHeight(Accessibility& accessibility, const ElementRef& element, std::int64_t caret, double top)
{
    const auto value = accessibility.value(element);
    if (!value)
        return std::nullopt;
    const std::u16string text = Text::toUtf16(*value);
    const auto at
        = static_cast<std::size_t>(std::clamp<std::int64_t>(caret, 0, static_cast<std::int64_t>(text.size())));
    std::optional<double> height;
    const auto measure = [&](std::size_t offset, bool below) {
        const auto rect = bounds(accessibility, element, {static_cast<std::int64_t>(offset), 0});
        if (!rect || !positionOnly(*rect))
            return;
        const double distance = below ? rect->y - top : top - rect->y;
        if (distance > 0 && (!height || distance < *height))
            height = distance;
    };
    if (const std::size_t next = text.find(u'\n', at); next != std::u16string::npos)
        measure(next + 1, true);
    if (at > 0) {
        if (const std::size_t end = text.rfind(u'\n', at - 1); end != std::u16string::npos)
            measure(end, false);
    }
    return height;
}

// A usual editor line (a 10-point font at 96 dots per inch is 17 pixels high), with some to spare.
constexpr double usualLineHeight = 20;
// Editors space their lines about 2.2 character widths apart (a monospace character is 0.6 of the
// font's size wide, its line 1.2 to 1.4 of it high); a little more, so the pill never covers it.
constexpr double lineHeightPerAdvance = 2.5;

// With one line there is no other line to measure against: the line is taken as high as a line
// of a font as wide as the character beside the caret (the distance between their positions),
// and never lower than a usual line (an empty document has no character to measure).
double oneLineHeight(Accessibility& accessibility, const ElementRef& element, std::int64_t caret, const ScreenRect& at)
{
    double advance = 0;
    const auto measure = [&](std::int64_t offset) {
        const auto rect = bounds(accessibility, element, {offset, 0});
        if (rect && positionOnly(*rect) && rect->y == at.y)
            advance = std::abs(rect->x - at.x);
    };
    if (caret > 0)
        measure(caret - 1);
    if (advance == 0)
        measure(caret + 1);
    return std::max(usualLineHeight, lineHeightPerAdvance * advance);
}

} // namespace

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
    const auto caret = bounds(accessibility, field->element, {caretAt, 0});
    if (caret && plausible(*caret))
        return caret;
    // Before the character before the caret: such a toolkit's range extents join the sizes it
    // gives, and a line break's make a rectangle two lines high.
    if (caret && positionOnly(*caret)) {
        const auto height = lineHeight(accessibility, field->element, caretAt, caret->y);
        const ScreenRect rect{
            caret->x, caret->y, 1, height ? *height : oneLineHeight(accessibility, field->element, caretAt, *caret)};
        if (plausible(rect))
            return rect;
    }
    if (caretAt > 0) {
        const auto previous = bounds(accessibility, field->element, {caretAt - 1, 1});
        if (previous && plausible(*previous))
            return ScreenRect{previous->x + previous->width, previous->y, 1, previous->height};
    }
    return std::nullopt;
}

} // namespace tamblor::TextCursor
