/*
 * Selects text inserted earlier, provided it still stands right before the caret of the focused
 * field. The field's caret gives the range where the text should be, the range is read back and
 * compared, and only an exact match is selected. The application in front is recorded first, so
 * the result carries it even when nothing gets selected.
 */
#include "text/ScratchCommandSelection.h"

#include "platform/Accessibility.h"
#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/ScratchCommand.h"
#include "text/TextDesktop.h"

#include <vector>

namespace tamblor::ScratchCommand {

PreviousSelection selectPreviousIn(const TextDesktop& desktop, std::string_view previous)
{
    PreviousSelection result;
    result.application = desktop.workspace->frontmostApplication();
    const auto field = FocusedElement::withSelection(desktop, FocusedElement::currentReadableTextField(desktop));
    if (!field || field->selection.length != 0)
        return result;
    Accessibility& accessibility = *desktop.accessibility;
    const ElementRef& element = field->element;
    const TextRange& caret = field->selection;

    // The text is tried as given first, then without its trailing white space, in case the field
    // does not hold that white space.
    std::vector<std::string> candidates{std::string(previous)};
    std::string trimmed(previous);
    while (!trimmed.empty()) {
        const std::u32string points = Text::toCodePoints(trimmed);
        if (!Text::isWhitespace(points.back()))
            break;
        trimmed = Text::toUtf8(std::u32string_view(points).substr(0, points.size() - 1));
    }
    if (trimmed != candidates.front() && !trimmed.empty())
        candidates.push_back(trimmed);

    for (const std::string& candidate : candidates) {
        const auto length = static_cast<std::int64_t>(Text::utf16Length(candidate));
        if (length == 0 || caret.location < length)
            continue;
        // Lengths are in UTF-16 units, like the caret: with the caret at 12 and a candidate of 5
        // units, the range starts at 7.
        const TextRange range{caret.location - length, length};
        if (accessibility.stringForRange(element, range) != candidate)
            continue;
        if (!accessibility.setSelectedTextRange(element, range))
            return result;
        // The selection is read back, so selected is true only if the field reports exactly this
        // range.
        result.selected = accessibility.selectedTextRange(element) == range;
        return result;
    }
    return result;
}

bool selectPrevious(std::string_view previous)
{
    return selectPreviousIn(TextDesktop::installed(), previous).selected;
}

} // namespace tamblor::ScratchCommand
