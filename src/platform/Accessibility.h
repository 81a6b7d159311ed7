#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tamblor {

// A text range in UTF-16 code units (the units the text layer counts in).
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    std::int64_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// A rectangle in screen coordinates as the application reports it.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ScreenRect&) const = default;
};

// One user-interface element of another application, as the accessibility service hands it out.
// Opaque: only the Accessibility implementation that made it can read it.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
};
using ElementRef = std::shared_ptr<const AccessibleElement>;

// The desktop's accessibility service: the focused element of other applications, their roles,
// text, caret and selection. Every call is a message to another process limited to
// `messagingTimeout`; calls block their thread, may be made from any thread and must not be made
// on the main thread. Positions and lengths are UTF-16 units (converted at this edge). Roles
// use the names the text layer knows ("AXTextField", "AXTextArea", "AXButton", ...). A failed
// question gives an empty optional.
class Accessibility {
public:
    static constexpr std::chrono::milliseconds messagingTimeout{250};

    // Status codes of focus questions, also written to the log.
    static constexpr int success = 0;
    static constexpr int failure = -25200;
    static constexpr int cannotComplete = -25204;
    static constexpr int apiDisabled = -25211;
    static constexpr int noValue = -25212;

    // Roles of a menu and of its items.
    static constexpr const char* menuRole = "AXMenu";
    static constexpr const char* menuItemRole = "AXMenuItem";

    // Subroles with a meaning of their own.
    static constexpr const char* secureTextFieldSubrole = "AXSecureTextField";
    static constexpr const char* terminalSubrole = "AXTerminal";

    struct Answer {
        ElementRef element;
        int status = success;
    };

    virtual ~Accessibility() = default;

    // Whether the program may use the service at all (bus reachable and switched on).
    virtual bool isTrusted() = 0;
    // Asks the application with this process id to switch on its accessibility; returns a status.
    virtual int switchOnAccessibility(std::int32_t pid) = 0;

    // The element with the keyboard focus on the desktop as the service reports it.
    virtual Answer focusedElement() = 0;
    // The application element of a process; null when the service does not know the process.
    virtual ElementRef application(std::int32_t pid) = 0;
    // The focused element of one application.
    virtual Answer focusedElement(const ElementRef& application) = 0;
    virtual std::optional<std::int32_t> processId(const ElementRef& element) = 0;
    // Whether two references name the same element of the same application (asked again later,
    // a field hands out a new reference). Answered from the references alone, on any thread.
    virtual bool isSameElement(const ElementRef& a, const ElementRef& b) = 0;

    virtual std::optional<std::string> role(const ElementRef& element) = 0;
    virtual std::optional<std::string> subrole(const ElementRef& element) = 0;
    // The element's role in the desktop's own words, for the log ("text", "entry", "paragraph" …
    // on Linux); by default the role above.
    virtual std::optional<std::string> roleName(const ElementRef& element) { return role(element); }
    // Whether the element's text can be changed; empty when the question failed.
    virtual std::optional<bool> isValueSettable(const ElementRef& element) = 0;
    // Whether the element takes one line of text only (a line edit, a web page's input), false
    // for a multi-line one; empty when it doesn't say.
    virtual std::optional<bool> isSingleLine(const ElementRef& element) = 0;

    // Whether the element is a menu or a menu item, or lies in a menu or in a pop-up that a button
    // opened (GTK 3's popovers have no window of their own: they sit under their button, and their
    // items are buttons); never an element that takes text (a popover's search field). Empty when
    // it didn't answer. By default from the element's role alone.
    virtual std::optional<bool> isInMenu(const ElementRef& element)
    {
        const auto found = role(element);
        if (!found)
            return std::nullopt;
        return *found == menuRole || *found == menuItemRole;
    }

    // The element's whole text.
    virtual std::optional<std::string> value(const ElementRef& element) = 0;
    virtual std::optional<TextRange> selectedTextRange(const ElementRef& element) = 0;
    virtual bool setSelectedTextRange(const ElementRef& element, TextRange range) = 0;
    virtual std::optional<std::string> selectedText(const ElementRef& element) = 0;
    virtual std::optional<std::string> stringForRange(const ElementRef& element, TextRange range) = 0;
    virtual std::optional<ScreenRect> boundsForRange(const ElementRef& element, TextRange range) = 0;

    // Web editors: their text and selection as the document model exposes them.
    struct WebSelection {
        TextRange range;
        std::optional<std::string> text; // empty when the range's text cannot be read
    };
    virtual std::optional<std::string> webText(const ElementRef& element) = 0;
    virtual std::optional<WebSelection> webSelection(const ElementRef& element) = 0;
    virtual bool webSelect(const ElementRef& element, TextRange range) = 0;
};

} // namespace tamblor
