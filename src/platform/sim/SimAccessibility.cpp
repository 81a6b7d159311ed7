/*
 * Answers accessibility questions from elements and focus entries that a test sets up. Most
 * questions follow one path: take the lock, note the question's name, cast the reference to a
 * simulated element, and answer from its fields, with an empty answer when the cast fails. Text
 * and ranges count UTF-16 units, and text is converted to UTF-8 only on the way out. The hooks for
 * switching on and for the desktop-wide focus run without the lock, while those stored in an
 * element run with it held.
 */
#include "platform/sim/SimAccessibility.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor {
namespace {

// The application element of a process in the simulated tree.
struct ApplicationElement final : AccessibleElement {
    std::int32_t pid = 0;
};

std::string toUtf8(std::u16string_view text)
{
    return Text::toUtf8(text);
}

// The second half of a UTF-16 pair: U+1F600 is stored as D83D DE00, and DE00 is the low one.
bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// All or nothing: a range that doesn't fit is refused, not cut. In "hello", {3, 2} gives "lo", {5,
// 0} gives an empty string and {3, 3} gives nullopt.
std::optional<std::u16string> slice(const std::optional<std::u16string>& text, TextRange range)
{
    if (!text || range.location < 0 || range.length < 0 || range.end() > static_cast<std::int64_t>(text->size()))
        return std::nullopt;
    return text->substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

} // namespace

SimAccessibility::ElementPtr
SimAccessibility::textField(std::int32_t pid, std::u16string text, TextRange selection, std::string role)
{
    auto element = std::make_shared<Element>();
    element->pid = pid;
    element->role = std::move(role);
    element->settable = true;
    element->text = std::move(text);
    element->selection = selection;
    return element;
}

// Gives null for a null reference and for an application element, which is a different type.
const SimAccessibility::Element* SimAccessibility::cast(const ElementRef& element) const
{
    return dynamic_cast<const Element*>(element.get());
}

// The caller must hold m_mutex; this doesn't lock, as its callers already have.
void SimAccessibility::note(const char* question) const
{
    m_questions.emplace_back(question);
}

bool SimAccessibility::isTrusted()
{
    std::lock_guard lock(m_mutex);
    return m_trusted;
}

int SimAccessibility::switchOnAccessibility(std::int32_t pid)
{
    {
        std::lock_guard lock(m_mutex);
        m_switchOnRequests.push_back(pid);
    }
    // Called after the lock is released, so the hook may call setApplicationFocus() to make the
    // application start answering.
    return onSwitchOn ? onSwitchOn(pid) : success;
}

Accessibility::Answer SimAccessibility::focusedElement()
{
    // Runs before the lock is taken, so a hook that blocks doesn't block other questions, and a
    // focus it sets is the one answered below.
    if (beforeFocusAnswer)
        beforeFocusAnswer();
    std::lock_guard lock(m_mutex);
    note("systemFocus");
    return m_systemFocus;
}

ElementRef SimAccessibility::application(std::int32_t pid)
{
    std::lock_guard lock(m_mutex);
    note("application");
    // One element is made per process id and kept, so asking again gives the same object and
    // isSameElement() holds. It is made even for a process that has no focus entry.
    ElementRef& element = m_applicationElements[pid];
    if (!element) {
        auto made = std::make_shared<ApplicationElement>();
        made->pid = pid;
        element = made;
    }
    return element;
}

// The status tells the cases apart: failure for a reference that isn't an application element,
// cannotComplete for a process with no entry, otherwise whatever the test stored.
Accessibility::Answer SimAccessibility::focusedElement(const ElementRef& application)
{
    std::lock_guard lock(m_mutex);
    note("focus");
    const auto* app = dynamic_cast<const ApplicationElement*>(application.get());
    if (!app)
        return {nullptr, failure};
    const auto found = m_applications.find(app->pid);
    if (found == m_applications.end())
        return {nullptr, cannotComplete};
    return {found->second.first, found->second.second};
}

// Works for both kinds of element, and isn't noted among the questions.
std::optional<std::int32_t> SimAccessibility::processId(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    if (const Element* e = cast(element))
        return e->pid;
    if (const auto* app = dynamic_cast<const ApplicationElement*>(element.get()))
        return app->pid;
    return std::nullopt;
}

bool SimAccessibility::isSameElement(const ElementRef& a, const ElementRef& b)
{
    // Two null references don't count as the same element.
    return a && a.get() == b.get();
}

std::optional<std::string> SimAccessibility::role(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("role");
    const Element* e = cast(element);
    return e ? e->role : std::nullopt;
}

std::optional<std::string> SimAccessibility::subrole(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("subrole");
    const Element* e = cast(element);
    return e ? e->subrole : std::nullopt;
}

std::optional<bool> SimAccessibility::isValueSettable(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("settable");
    const Element* e = cast(element);
    return e ? e->settable : std::nullopt;
}

std::optional<bool> SimAccessibility::isSingleLine(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("single line");
    const Element* e = cast(element);
    return e ? e->singleLine : std::nullopt;
}

std::optional<bool> SimAccessibility::isInMenu(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("in menu");
    const Element* e = cast(element);
    // An element without a role gives no answer, even when inMenu is set.
    if (!e || !e->role)
        return std::nullopt;
    return e->inMenu || *e->role == menuRole || *e->role == menuItemRole;
}

std::optional<std::string> SimAccessibility::value(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("value");
    const Element* e = cast(element);
    if (!e || !e->text)
        return std::nullopt;
    return toUtf8(*e->text);
}

std::optional<TextRange> SimAccessibility::selectedTextRange(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("selectedTextRange");
    const Element* e = cast(element);
    return e ? e->selection : std::nullopt;
}

bool SimAccessibility::setSelectedTextRange(const ElementRef& element, TextRange range)
{
    std::lock_guard lock(m_mutex);
    note("setSelectedTextRange");
    auto* e = const_cast<Element*>(cast(element));
    // Refused when there is no text or the range doesn't fit it; the old selection then stays.
    if (!e || !e->selectionSettable || !slice(e->text, range))
        return false;
    e->selection = range;
    return true;
}

std::optional<std::string> SimAccessibility::selectedText(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("selectedText");
    const Element* e = cast(element);
    if (!e || !e->selection)
        return std::nullopt;
    // An empty selection gives an empty string; nullopt means that the selection or text is
    // missing, or that the selection doesn't fit the text.
    const auto text = slice(e->text, *e->selection);
    return text ? std::optional(toUtf8(*text)) : std::nullopt;
}

std::optional<std::string> SimAccessibility::stringForRange(const ElementRef& element, TextRange range)
{
    std::lock_guard lock(m_mutex);
    note("stringForRange");
    const Element* e = cast(element);
    if (!e)
        return std::nullopt;
    if (e->stringForRange) {
        // The hook gets the range as asked, without the cutting below. It runs with m_mutex held,
        // so it must not call locking methods of this object.
        const auto answer = e->stringForRange(range);
        return answer ? std::optional(toUtf8(*answer)) : std::nullopt;
    }
    // Like the real service, a range that runs past the end is cut at the end, and is read as
    // the whole characters inside it.
    if (e->text && range.location >= 0 && range.length >= 0
        && range.location <= static_cast<std::int64_t>(e->text->size())) {
        const std::u16string& units = *e->text;
        const auto size = static_cast<std::int64_t>(units.size());
        // True when position i falls between the two halves of a pair. Position 0 and the end of
        // the text can't split one, and the bounds check keeps units[i] in range.
        const auto lowHalfAt = [&](std::int64_t i) { return i > 0 && i < size && isLowSurrogate(units[i]); };
        std::int64_t start = range.location;
        std::int64_t end = std::min(range.end(), size);
        // Both ends move inwards, dropping a split character. In "a", U+1F600, "b" (four units),
        // {0, 2} becomes {0, 1} and reads "a", while {2, 2} becomes {3, 1} and reads "b".
        if (lowHalfAt(start))
            ++start;
        if (lowHalfAt(end))
            --end;
        // The ends can cross when the range lies within one pair: {2, 0} in that text gives start
        // 3 and end 1, so the length is held at 0.
        range = {start, std::max<std::int64_t>(end - start, 0)};
    }
    // A negative range or one starting past the end skipped the cutting above, and slice() refuses
    // it here.
    const auto text = slice(e->text, range);
    return text ? std::optional(toUtf8(*text)) : std::nullopt;
}

std::optional<ScreenRect> SimAccessibility::boundsForRange(const ElementRef& element, TextRange range)
{
    std::lock_guard lock(m_mutex);
    note("boundsForRange");
    const Element* e = cast(element);
    // The range isn't checked against the text, so the hook decides what an unfit one gives. It
    // too runs under the lock.
    return e && e->bounds ? e->bounds(range) : std::nullopt;
}

std::optional<std::string> SimAccessibility::webText(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("webText");
    const Element* e = cast(element);
    return e && e->webText ? std::optional(toUtf8(*e->webText)) : std::nullopt;
}

std::optional<Accessibility::WebSelection> SimAccessibility::webSelection(const ElementRef& element)
{
    std::lock_guard lock(m_mutex);
    note("webSelection");
    const Element* e = cast(element);
    if (!e || !e->webSelection)
        return std::nullopt;
    // The range is reported even when its text can't be read; the text then stays empty.
    WebSelection selection{*e->webSelection, std::nullopt};
    if (e->webSelectionTextReadable) {
        if (const auto text = slice(e->webText, *e->webSelection))
            selection.text = toUtf8(*text);
    }
    return selection;
}

bool SimAccessibility::webSelect(const ElementRef& element, TextRange range)
{
    std::lock_guard lock(m_mutex);
    note("webSelect");
    auto* e = const_cast<Element*>(cast(element));
    // Checked against webText, not text, so an element without a web model refuses every
    // selection.
    if (!e || !slice(e->webText, range))
        return false;
    e->webSelection = range;
    return true;
}

void SimAccessibility::setTrusted(bool trusted)
{
    std::lock_guard lock(m_mutex);
    m_trusted = trusted;
}

void SimAccessibility::setSystemFocus(ElementPtr element, int status)
{
    std::lock_guard lock(m_mutex);
    // Kept apart from the per-application entries: setting one doesn't change what the other
    // answers.
    m_systemFocus = {std::move(element), status};
}

void SimAccessibility::setApplicationFocus(std::int32_t pid, ElementPtr element, int status)
{
    std::lock_guard lock(m_mutex);
    m_applications[pid] = {std::move(element), status};
}

std::vector<std::string> SimAccessibility::questions() const
{
    std::lock_guard lock(m_mutex);
    return m_questions;
}

std::vector<std::int32_t> SimAccessibility::switchOnRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_switchOnRequests;
}

} // namespace tamblor
