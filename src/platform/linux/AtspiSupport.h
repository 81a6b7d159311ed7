#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct _GError;
struct _AtspiAccessible;

// Helpers of the AT-SPI accessibility: the desktop-wide switch, offsets and roles.
namespace tamblor::AtspiSupport {

// True (and the error freed) when a call failed.
bool failed(_GError*& error);

// The field's text as the application reports it, without the characters some toolkits add that
// are not in the field (U+FEFF after each emoji in Firefox). Offsets below count those as zero
// units: positions and lengths are those of the text without them.
std::string withoutAdded(std::string_view text);
// The character offset at `units` UTF-16 units into UTF-8 text (after any added characters
// there); none inside a surrogate pair or past the end.
std::optional<std::int64_t> charsOf(const char* text, std::int64_t units);
// The character offsets of the whole characters inside a range of UTF-16 units (an end inside
// a surrogate pair moves in, a range running past the end is cut there); none for a range that
// starts past the end or is negative.
std::optional<std::pair<std::int64_t, std::int64_t>> wholeCharacters(const char* text, const TextRange& range);
// Whether the element's toolkit reports offsets in UTF-16 units (Qt) rather than characters.
bool countsUtf16(_AtspiAccessible* object);
// An offset the application reported, in UTF-16 units of its text.
std::int64_t unitsFromApp(const char* text, std::int64_t offset, bool utf16);
// A UTF-16 position as the application counts; none inside a surrogate pair or past the end.
std::optional<std::int64_t> appOffset(const char* text, std::int64_t units, bool utf16);

// The role name the text layer knows for an AT-SPI role.
std::string mappedRole(int atspiRole, bool multiLine);

} // namespace tamblor::AtspiSupport
