#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tamblor {

// An accessibility tree the test builds: applications by process id, each with its focused
// element (or a status), and elements with a role, text, caret and selection. Text is held as
// UTF-16, as the interface counts. Every question is counted, so tests can check that nothing
// was asked (a password field, an untrusted program).
class SimAccessibility final : public Accessibility {
public:
    struct Element final : AccessibleElement {
        std::int32_t pid = 0;
        std::optional<std::string> role;
        std::optional<std::string> subrole;
        std::optional<bool> settable = false; // empty: the question fails
        std::optional<bool> singleLine; // empty: the element doesn't say
        bool inMenu = false; // it lies in a menu or a popover (its role may say so too)
        std::optional<std::u16string> text; // empty: no text to read
        std::optional<TextRange> selection; // empty: unreadable
        bool selectionSettable = true;
        // Answers for text ranges; when set, replaces reading `text` (empty answer = failure).
        std::function<std::optional<std::u16string>(TextRange)> stringForRange;
        std::function<std::optional<ScreenRect>(TextRange)> bounds;
        // A web editor's text model; used only by the web questions.
        std::optional<std::u16string> webText;
        std::optional<TextRange> webSelection;
        bool webSelectionTextReadable = true;
    };
    using ElementPtr = std::shared_ptr<Element>;

    bool isTrusted() override;
    int switchOnAccessibility(std::int32_t pid) override;
    Answer focusedElement() override;
    ElementRef application(std::int32_t pid) override;
    Answer focusedElement(const ElementRef& application) override;
    std::optional<std::int32_t> processId(const ElementRef& element) override;
    // The same Element object.
    bool isSameElement(const ElementRef& a, const ElementRef& b) override;
    std::optional<std::string> role(const ElementRef& element) override;
    std::optional<std::string> subrole(const ElementRef& element) override;
    std::optional<bool> isValueSettable(const ElementRef& element) override;
    std::optional<bool> isSingleLine(const ElementRef& element) override;
    std::optional<bool> isInMenu(const ElementRef& element) override;
    std::optional<std::string> value(const ElementRef& element) override;
    std::optional<TextRange> selectedTextRange(const ElementRef& element) override;
    bool setSelectedTextRange(const ElementRef& element, TextRange range) override;
    std::optional<std::string> selectedText(const ElementRef& element) override;
    std::optional<std::string> stringForRange(const ElementRef& element, TextRange range) override;
    std::optional<ScreenRect> boundsForRange(const ElementRef& element, TextRange range) override;
    std::optional<std::string> webText(const ElementRef& element) override;
    std::optional<WebSelection> webSelection(const ElementRef& element) override;
    bool webSelect(const ElementRef& element, TextRange range) override;

    // Building the tree.
    static ElementPtr
    textField(std::int32_t pid, std::u16string text, TextRange selection, std::string role = "AXTextField");
    void setTrusted(bool trusted);
    // What the desktop-wide focus question answers.
    void setSystemFocus(ElementPtr element, int status = success);
    // What an application answers; without an entry the application is unknown to the service.
    void setApplicationFocus(std::int32_t pid, ElementPtr element, int status = success);
    // Runs when an application is asked to switch on (it may then start answering).
    std::function<int(std::int32_t pid)> onSwitchOn;
    // Runs before the desktop-wide focus question is answered, on the asking thread: a test may
    // hold it there (an application that doesn't answer). Set it before any question is asked.
    std::function<void()> beforeFocusAnswer;

    // Questions asked so far (by name, "role", "value", ...), and switch-on requests by pid.
    std::vector<std::string> questions() const;
    std::vector<std::int32_t> switchOnRequests() const;

private:
    const Element* cast(const ElementRef& element) const;
    void note(const char* question) const;

    mutable std::mutex m_mutex;
    bool m_trusted = true;
    Answer m_systemFocus{nullptr, noValue};
    std::map<std::int32_t, std::pair<ElementPtr, int>> m_applications;
    std::map<std::int32_t, ElementRef> m_applicationElements;
    mutable std::vector<std::string> m_questions;
    std::vector<std::int32_t> m_switchOnRequests;
};

} // namespace tamblor
