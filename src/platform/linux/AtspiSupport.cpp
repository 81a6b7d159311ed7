#include "platform/linux/AtspiSupport.h"

#include "platform/Accessibility.h"

#include <atspi/atspi.h>

#include <algorithm>

namespace tamblor::AtspiSupport {

bool failed(GError*& error)
{
    if (!error)
        return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

namespace {

// Characters some toolkits add to a field's accessible text that are not in the field: Firefox
// puts a zero-width no-break space after each emoji. They take no room in the text handed out.
bool isAdded(gunichar c)
{
    return c == 0xFEFF;
}

// UTF-16 units of one character of the field's text.
std::int64_t ownUnits(gunichar c)
{
    return isAdded(c) ? 0 : c > 0xFFFF ? 2 : 1;
}

// Units of one character in the application's own offsets.
std::int64_t appUnits(gunichar c, bool utf16)
{
    return utf16 && c > 0xFFFF ? 2 : 1;
}

} // namespace

std::string withoutAdded(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* next = g_utf8_find_next_char(p, end);
        if (!next)
            next = end;
        if (!isAdded(g_utf8_get_char(p)))
            result.append(p, next);
        p = next;
    }
    return result;
}

std::optional<std::int64_t> charsOf(const char* text, std::int64_t units)
{
    std::int64_t seen = 0;
    std::int64_t chars = 0;
    const char* p = text;
    while (seen < units) {
        if (!*p)
            return std::nullopt;
        seen += ownUnits(g_utf8_get_char(p));
        p = g_utf8_next_char(p);
        ++chars;
    }
    if (seen != units)
        return std::nullopt;
    // A position right before an added character is the one after it for the application.
    while (*p && isAdded(g_utf8_get_char(p))) {
        p = g_utf8_next_char(p);
        ++chars;
    }
    return chars;
}

std::optional<std::pair<std::int64_t, std::int64_t>> wholeCharacters(const char* text, const TextRange& range)
{
    if (range.location < 0 || range.length < 0)
        return std::nullopt;
    // Walk the characters once: the first that starts at or after the start, the last that
    // ends at or before the end.
    std::int64_t units = 0;
    std::int64_t chars = 0;
    std::optional<std::int64_t> first;
    std::int64_t last = 0;
    const char* p = text;
    while (true) {
        if (!first && units >= range.location)
            first = chars;
        if (units <= range.end())
            last = chars;
        if (!*p || units >= range.end())
            break;
        units += ownUnits(g_utf8_get_char(p));
        p = g_utf8_next_char(p);
        ++chars;
    }
    if (!first)
        return std::nullopt;
    return std::pair{*first, std::max(*first, last)};
}

// Qt's bridge reports offsets in UTF-16 units (its own string indices) where AT-SPI specifies
// characters; every other toolkit counts characters.
bool countsUtf16(AtspiAccessible* object)
{
    // libatspi keeps the toolkit's name with the application once it is known: no walk up to
    // the application element on every question.
    if (const AtspiApplication* known = ATSPI_OBJECT(object)->app; known && known->toolkit_name)
        return g_ascii_strncasecmp(known->toolkit_name, "qt", 2) == 0;
    GError* error = nullptr;
    AtspiAccessible* application = atspi_accessible_get_application(object, &error);
    if (failed(error) || !application)
        return false;
    gchar* toolkit = atspi_accessible_get_toolkit_name(application, &error);
    g_object_unref(application);
    if (failed(error) || !toolkit)
        return false;
    const bool qt = g_ascii_strncasecmp(toolkit, "qt", 2) == 0;
    g_free(toolkit);
    return qt;
}

std::int64_t unitsFromApp(const char* text, std::int64_t offset, bool utf16)
{
    std::int64_t seen = 0;
    std::int64_t units = 0;
    for (const char* p = text; *p && seen < offset; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        seen += appUnits(c, utf16);
        units += ownUnits(c);
    }
    return units;
}

std::optional<std::int64_t> appOffset(const char* text, std::int64_t units, bool utf16)
{
    const auto chars = charsOf(text, units);
    if (!chars)
        return std::nullopt;
    if (!utf16)
        return *chars;
    std::int64_t offset = 0;
    const char* p = text;
    for (std::int64_t i = 0; i < *chars && *p; ++i) {
        offset += appUnits(g_utf8_get_char(p), true);
        p = g_utf8_next_char(p);
    }
    return offset;
}

std::string mappedRole(int atspiRole, bool multiLine)
{
    const auto role = static_cast<AtspiRole>(atspiRole);
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_SPIN_BUTTON:
        return "AXTextField";
    case ATSPI_ROLE_TEXT:
        return multiLine ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return "AXTextArea";
    case ATSPI_ROLE_COMBO_BOX:
        return "AXComboBox";
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return "AXButton";
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
        return "AXMenuButton";
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
    case ATSPI_ROLE_MENU_BAR:
        return "AXMenu";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        return "AXMenuItem";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return "AXImage";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return "AXWindow";
    case ATSPI_ROLE_TOOL_BAR:
        return "AXToolbar";
    case ATSPI_ROLE_RADIO_BUTTON:
        return "AXRadioButton";
    case ATSPI_ROLE_CHECK_BOX:
        return "AXCheckBox";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return "AXList";
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
        return "AXOutline";
    case ATSPI_ROLE_SLIDER:
        return "AXSlider";
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return "AXTabGroup";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return "AXStaticText";
    case ATSPI_ROLE_LINK:
        return "AXLink";
    case ATSPI_ROLE_APPLICATION:
        return "AXApplication";
    case ATSPI_ROLE_SPLIT_PANE:
        return "AXSplitter";
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return "AXWebArea";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
        return "AXGroup";
    default: {
        gchar* name = atspi_role_get_name(role);
        std::string mapped = std::string("atspi:") + (name ? name : "unknown");
        g_free(name);
        return mapped;
    }
    }
}

} // namespace tamblor::AtspiSupport
