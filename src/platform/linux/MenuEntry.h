#pragma once

#include <string_view>

// The desktop's menu entry of the program (resources/tamblor.desktop), as the build found it: the
// autostart entry says what it says.
namespace tamblor::MenuEntry {

std::string_view text();

} // namespace tamblor::MenuEntry
