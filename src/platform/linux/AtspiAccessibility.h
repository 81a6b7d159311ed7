#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <memory>

namespace tamblor {

class AtspiThread;

// Accessibility over AT-SPI2 (libatspi). All AT-SPI traffic runs on one thread of its own with
// its own GLib main context (AtspiThread), which also tracks focus events; callers on other
// threads block until their question is answered, at most `messagingTimeout` per message and
// AtspiThread::defaultCallLimit per question. AT-SPI counts characters (code points) for most
// toolkits: offsets are converted to UTF-16 units here, and a text range is read as the whole
// characters inside it. Password fields are never read. Trusted = the accessibility bus
// answers and org.a11y.Status IsEnabled is true.
class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(Workspace& workspace);
    ~AtspiAccessibility() override;

    // Switches org.a11y.Status IsEnabled on, which asks every toolkit to expose its accessibility,
    // and tells whether it is on and the accessibility bus reached (what isTrusted() asks); waits
    // for the launcher as long as A11yStatus::startLimit (the program's start). Blocks: not on the
    // main thread.
    bool switchOnDesktopAccessibility();

    bool isTrusted() override;
    int switchOnAccessibility(std::int32_t pid) override;
    Answer focusedElement() override;
    ElementRef application(std::int32_t pid) override;
    Answer focusedElement(const ElementRef& application) override;
    std::optional<std::int32_t> processId(const ElementRef& element) override;
    // The same object on the accessibility bus: bus name and object path.
    bool isSameElement(const ElementRef& a, const ElementRef& b) override;
    std::optional<std::string> role(const ElementRef& element) override;
    std::optional<std::string> roleName(const ElementRef& element) override;
    std::optional<std::string> subrole(const ElementRef& element) override;
    std::optional<bool> isValueSettable(const ElementRef& element) override;
    std::optional<bool> isSingleLine(const ElementRef& element) override;
    // Asks the element and its parents up to its window: a menu or menu item on the way, or a
    // button (a GTK 3 popover sits under the button that opened it).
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

private:
    Workspace& m_workspace;
    std::shared_ptr<AtspiThread> m_thread;
};

} // namespace tamblor
