#pragma once

#include "platform/Accessibility.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// Text in web editors, which expose it through their document model rather than as a field
// value. Positions are UTF-16 units. Every operation but locate blocks on accessibility
// questions: never on the main thread.
namespace WebText {

inline constexpr std::int64_t maxLength = 100000;

// A field's whole text as read, refused above maxLength UTF-16 units: the bound both the field
// and the web readers keep.
std::optional<std::string> withinLimit(std::optional<std::string> text);

// The editor's whole text; none above maxLength UTF-16 units.
std::optional<std::string> text(Accessibility& accessibility, const ElementRef& element);
// The caret's index: the end of the selection.
std::optional<std::int64_t> caret(Accessibility& accessibility, const ElementRef& element);
// The selected text; empty when the selection's text cannot be read, none without a selection.
std::optional<std::string> selection(Accessibility& accessibility, const ElementRef& element);
// Selects a range and returns the text now selected.
std::optional<std::string> select(Accessibility& accessibility, const ElementRef& element, TextRange range);
// Where a phrase stands in a text, its words separated by any white space: the occurrence that
// ends right before the caret (white space between allowed), else the only occurrence.
std::optional<TextRange> locate(std::string_view phrase, std::string_view text, std::optional<std::int64_t> caret);

} // namespace WebText
} // namespace tamblor
