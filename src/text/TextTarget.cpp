/*
 * Decides whether the keyboard focus is in something that takes text, and gives unknown where the
 * evidence is too weak. check() asks in order: the program's own pop-up, the active window, the
 * kind of application, then the focused element's role, text range and editability; the first step
 * that settles the matter returns. Past the own-application test, a file manager gets textField or
 * noTextField, never unknown, while any other Chromium-like application gets unknown whatever its
 * element reports.
 */
#include "text/TextTarget.h"

#include "platform/Accessibility.h"
#include "platform/KnownApplications.h"
#include "platform/OwnPopup.h"
#include "platform/Workspace.h"
#include "settings/Log.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

namespace tamblor {

std::string_view TextTarget::name() const
{
    // The unknown case leaves the switch, so a value outside the enumerators also gets a name.
    switch (m_verdict) {
    case textField:
        return "textField";
    case noTextField:
        return "noTextField";
    case unknown:
        break;
    }
    return "unknown";
}

const std::set<std::string, std::less<>>& TextTarget::textRoles()
{
    static const std::set<std::string, std::less<>> roles{"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"};
    return roles;
}

const std::set<std::string, std::less<>>& TextTarget::nonTextRoles()
{
    // Consulted only after a text range or a settable value has failed to show a text field; a
    // role in neither set gives unknown.
    static const std::set<std::string, std::less<>> roles{"AXWebArea", "AXList", "AXOutline", "AXBrowser", "AXButton",
        "AXImage", "AXWindow", "AXToolbar", "AXRadioButton", "AXCheckBox", "AXMenuButton", "AXPopUpButton", "AXSlider",
        "AXTabGroup", "AXStaticText", "AXLink", "AXApplication", "AXSplitter", "AXDisclosureTriangle"};
    return roles;
}

TextTarget TextTarget::check(const TextDesktop& desktop)
{
    // The program's own pop-up holds the keyboard while it is open: the keys go to its field,
    // whichever application is in front beneath it.
    if (const auto field = desktop.ownPopup ? desktop.ownPopup->focusedField() : std::nullopt) {
        const TextTarget verdict = field->takesText ? textField : noTextField;
        Log::info("Text target in the panel: " + std::string(verdict.name())
            + (field->takesText ? " (its text field has the focus)" : " (no text field has the focus)"));
        return verdict;
    }
    const auto front = desktop.workspace->frontmostApplication();
    if (!front && !desktop.workspace->hasActiveWindow()) {
        // Nothing but the desktop is in front: as in the file manager, nothing there takes text.
        Log::info("Text target on the desktop: noTextField (no active window)");
        return noTextField;
    }
    // An active window whose application can't be named ends here too, so front has a value from
    // here on.
    if (!front || desktop.workspace->isOwnApplication(*front))
        return unknown;
    const bool fileManager = KnownApplications::isFileManager(*front);
    Accessibility& accessibility = *desktop.accessibility;
    if (!accessibility.isTrusted())
        return fileManager ? noTextField : unknown;
    const bool chromiumLike = KnownApplications::isChromiumBrowser(*front) || FocusedElement::isElectron(*front);
    const std::string name = front->localizedName.empty() ? "?" : front->localizedName;

    const Accessibility::Answer answer = FocusedElement::inApp(desktop, *front);
    // An empty focus is believed from ordinary applications and file managers, but not from a
    // Chromium-like one.
    if (answer.status == Accessibility::noValue) {
        const TextTarget verdict = chromiumLike && !fileManager ? unknown : noTextField;
        Log::info("Text target in " + name + ": " + std::string(verdict.name()) + " (nothing focused)");
        return verdict;
    }
    if (answer.status != Accessibility::success) {
        const TextTarget verdict = fileManager ? noTextField : unknown;
        Log::info("Text target in " + name + ": " + std::string(verdict.name()) + " (no answer, "
            + std::to_string(answer.status) + ")");
        return verdict;
    }
    if (!answer.element)
        return fileManager ? noTextField : unknown;

    const auto role = accessibility.role(answer.element);
    const bool textRange = accessibility.selectedTextRange(answer.element).has_value();
    // No answer counts as not editable, which leaves the decision to the text range and the role.
    const bool editable = accessibility.isValueSettable(answer.element).value_or(false);
    // The order of the tests matters. An AXStaticText with a selected text range is a textField in
    // an ordinary application, since the range is tested before the role, but a noTextField in a
    // file manager, which needs a text role as well. An AXTextField with neither range nor
    // settable value goes the other way: textField in the ordinary application, noTextField in the
    // file manager.
    const TextTarget verdict = [&]() -> TextTarget {
        if (fileManager)
            return role && textRoles().contains(*role) && (textRange || editable) ? textField : noTextField;
        if (chromiumLike)
            return unknown;
        if (textRange || editable)
            return textField;
        if (!role)
            return unknown;
        if (textRoles().contains(*role))
            return textField;
        if (nonTextRoles().contains(*role))
            return noTextField;
        return unknown;
    }();
    // The log names the role as the desktop does; the verdict above uses the program's own names.
    const auto roleName = role ? accessibility.roleName(answer.element) : std::nullopt;
    Log::info("Text target in " + name + ": " + std::string(verdict.name()) + " (role " + roleName.value_or("none")
        + ", text range " + (textRange ? "true" : "false") + ", editable " + (editable ? "true" : "false") + ")");
    return verdict;
}

} // namespace tamblor
