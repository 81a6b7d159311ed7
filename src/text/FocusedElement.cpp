/*
 * Finds the element that has the keyboard focus and narrows it down to a text field that may be
 * read. The desktop is asked first and the frontmost application second; an application that
 * reports nothing may be asked to switch on its accessibility and is then questioned again after a
 * pause. Each step builds on the one before: current, then currentTextField, then
 * currentReadableTextField. The set of process ids already asked is shared by the whole program
 * and guarded by one mutex.
 */
#include "text/FocusedElement.h"

#include "platform/KnownApplications.h"
#include "settings/Log.h"
#include "text/TextDesktop.h"
#include "text/TextTarget.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace tamblor::FocusedElement {
namespace {

using namespace std::chrono_literals;

// Electron applications answer with nothing focused until they are switched on.
constexpr auto switchOnPause = 300ms;

// A pause function set on the desktop replaces the real sleep; otherwise the calling thread is
// blocked.
void pause(const TextDesktop& desktop, std::chrono::milliseconds duration)
{
    if (desktop.pause)
        desktop.pause(duration);
    else
        std::this_thread::sleep_for(duration);
}

} // namespace

// Returns a reference to the one shared set, so lock() has to be held for as long as the reference
// is used.
std::set<std::int32_t>& asked()
{
    static std::set<std::int32_t> pids;
    return pids;
}

std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

// Evens out the answers so that an element is present exactly when the status is success. Success
// without an element becomes noValue, which inApp counts as nothing focused; without that step it
// would not try to switch the application on.
Accessibility::Answer ask(const TextDesktop& desktop, const ElementRef& element)
{
    if (!element)
        return {nullptr, Accessibility::failure};
    Accessibility::Answer answer = desktop.accessibility->focusedElement(element);
    if (answer.status != Accessibility::success)
        return {nullptr, answer.status};
    if (!answer.element)
        return {nullptr, Accessibility::noValue};
    return answer;
}

bool isElectron(const RunningApplication& application)
{
    if (application.executablePath.empty())
        return false;
    // With an error code, exists() answers false for a path it can't check instead of throwing.
    std::error_code error;
    const auto asar = std::filesystem::path(application.executablePath).parent_path() / "resources" / "app.asar";
    return std::filesystem::exists(asar, error);
}

bool needsSwitchingOn(const RunningApplication& application)
{
    return isElectron(application) || KnownApplications::isChromiumBrowser(application);
}

// True only when this call made the request and it was accepted, which tells inApp that asking
// again is worthwhile.
bool switchOnAccessibility(const TextDesktop& desktop, const RunningApplication& application)
{
    {
        // The id is recorded before the request, so a second thread arriving meanwhile returns
        // false instead of asking twice. The lock is released before the call, which can block on
        // the other application.
        std::lock_guard guard(lock());
        if (!asked().insert(application.pid).second)
            return false;
    }
    const int status = desktop.accessibility->switchOnAccessibility(application.pid);
    if (status == Accessibility::cannotComplete) {
        // The application is not on the accessibility bus yet (its window shows before its
        // bridge is up): it was not asked, so it is asked again next time.
        std::lock_guard guard(lock());
        asked().erase(application.pid);
    }
    const std::string name = application.localizedName.empty() ? "the app" : application.localizedName;
    Log::info("Asked " + name + " to switch on its accessibility ("
        + (status == Accessibility::success ? std::string("accepted") : "error " + std::to_string(status)) + ")");
    return status == Accessibility::success;
}

Accessibility::Answer inApp(const TextDesktop& desktop, const RunningApplication& application)
{
    Accessibility& accessibility = *desktop.accessibility;
    ElementRef appElement = accessibility.application(application.pid);
    // An application the service does not know cannot answer; that is no verdict on its focus.
    Accessibility::Answer answer
        = appElement ? ask(desktop, appElement) : Accessibility::Answer{nullptr, Accessibility::cannotComplete};
    // Chromium and Electron without a screen reader answer with nothing focused, or leave part of
    // their tree unanswered: either way they are asked to switch on (once).
    const bool nothing = !answer.element
        && (answer.status == Accessibility::noValue || answer.status == Accessibility::cannotComplete);
    // switchOnAccessibility stands last because it has a lasting effect: it must run only for an
    // application that reported nothing and is of a kind that needs it.
    if (nothing && needsSwitchingOn(application) && switchOnAccessibility(desktop, application)) {
        pause(desktop, switchOnPause);
        // The application may have become known to the service during the pause. If it is still
        // unknown, the first answer stands.
        if (!appElement)
            appElement = accessibility.application(application.pid);
        if (appElement)
            answer = ask(desktop, appElement);
    }
    return answer;
}

ElementRef current(const TextDesktop& desktop)
{
    const Accessibility::Answer system = desktop.accessibility->focusedElement();
    if (system.element)
        return system.element;
    const auto front = desktop.workspace->frontmostApplication();
    if (!front || desktop.workspace->isOwnApplication(*front))
        return nullptr;
    return inApp(desktop, *front).element;
}

// A settable value is enough, whatever the role. Otherwise the role must be one of the text roles,
// which keeps fields that don't report their value as settable.
ElementRef currentTextField(const TextDesktop& desktop)
{
    ElementRef element = current(desktop);
    if (!element)
        return nullptr;
    const auto role = desktop.accessibility->role(element);
    const auto settable = desktop.accessibility->isValueSettable(element);
    if (settable.value_or(false))
        return element;
    if (role && TextTarget::textRoles().contains(*role))
        return element;
    return nullptr;
}

// Without trust it returns before calling current, which could otherwise ask an application to
// switch on its accessibility and wait for it.
bool isInMenu(const TextDesktop& desktop)
{
    if (!desktop.accessibility->isTrusted())
        return false;
    const ElementRef element = current(desktop);
    return element && desktop.accessibility->isInMenu(element).value_or(false);
}

bool isPasswordField(Accessibility& accessibility, const ElementRef& element)
{
    return accessibility.subrole(element) == Accessibility::secureTextFieldSubrole;
}

// The selection is read before the field is moved into the result; afterwards field no longer
// holds the element.
std::optional<FieldSelection> withSelection(const TextDesktop& desktop, ElementRef field)
{
    if (!field)
        return std::nullopt;
    const auto selection = desktop.accessibility->selectedTextRange(field);
    if (!selection)
        return std::nullopt;
    return FieldSelection{std::move(field), *selection};
}

ElementRef currentReadableTextField(const TextDesktop& desktop)
{
    ElementRef element = currentTextField(desktop);
    if (!element || isPasswordField(*desktop.accessibility, element))
        return nullptr;
    return element;
}

} // namespace tamblor::FocusedElement
