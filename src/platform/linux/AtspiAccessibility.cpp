#include "platform/linux/AtspiAccessibility.h"

#include "platform/linux/A11yStatus.h"
#include "platform/linux/AtspiSupport.h"
#include "platform/linux/AtspiThread.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tamblor {
namespace {

using namespace AtspiSupport;

// How long the first question waits for the accessibility bus of a session that is starting.
constexpr auto connectLimit = std::chrono::seconds(5);

// Upper bound of elements visited when looking for the focused one.
constexpr int walkBudget = 4000;

} // namespace

namespace {

// An element as handed out: a reference to the libatspi object, released on the AT-SPI thread,
// and where the object lives on the bus (its application's bus name and its object path), which
// stays the same for every reference to it.
struct AtspiElement final : AccessibleElement {
    AtspiAccessible* object = nullptr;
    std::shared_ptr<AtspiThread> thread;
    std::string busName;
    std::string path;

    // On the AT-SPI thread.
    AtspiElement(AtspiAccessible* owned, std::shared_ptr<AtspiThread> on)
        : object(owned)
        , thread(std::move(on))
    {
        const AtspiObject* base = ATSPI_OBJECT(owned);
        if (base->app && base->app->bus_name)
            busName = base->app->bus_name;
        if (base->path)
            path = base->path;
    }
    ~AtspiElement() override
    {
        thread->post([object = object] { g_object_unref(object); });
    }
};

ElementRef wrap(AtspiAccessible* owned, const std::shared_ptr<AtspiThread>& thread)
{
    return std::make_shared<AtspiElement>(owned, thread);
}

AtspiAccessible* objectOf(const ElementRef& element)
{
    const auto* e = dynamic_cast<const AtspiElement*>(element.get());
    return e ? e->object : nullptr;
}

// Whether the element is in the state, or nothing when it didn't answer.
std::optional<bool> stateOf(AtspiAccessible* object, AtspiStateType state)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set)
        return std::nullopt;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    return stateOf(object, state).value_or(false);
}

std::optional<AtspiRole> roleOf(AtspiAccessible* object)
{
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (failed(error))
        return std::nullopt;
    return role;
}

// Whether the element takes text: editable with a text interface (entries, documents, and web
// editors, whose contenteditable root is a section without the editable-text interface), or a
// terminal.
bool takesText(AtspiAccessible* object)
{
    const auto role = roleOf(object);
    if (!role)
        return false;
    if (*role == ATSPI_ROLE_TERMINAL)
        return true;
    if (!hasState(object, ATSPI_STATE_EDITABLE))
        return false;
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text)
        return false;
    g_object_unref(text);
    return true;
}

// What a walk found: the deepest focused element that takes text, else the deepest focused one.
// Some toolkits (Qt 5) leave the focused state on several elements, a menu item among them, while
// the keyboard focus sits in an editor far down the tree. Owns its references.
struct FocusFinding {
    AtspiAccessible* text = nullptr;
    AtspiAccessible* other = nullptr;
    int otherDepth = -1;
    // Part of the tree went unread: the time was up or the application didn't answer.
    bool incomplete = false;

    FocusFinding() = default;
    FocusFinding(const FocusFinding&) = delete;
    FocusFinding& operator=(const FocusFinding&) = delete;
    ~FocusFinding()
    {
        if (text)
            g_object_unref(text);
        if (other)
            g_object_unref(other);
    }

    // The best element (caller unrefs), or null.
    AtspiAccessible* take()
    {
        AtspiAccessible* best = text ? text : other;
        if (best)
            g_object_ref(best);
        return best;
    }
};

// Walks the showing part of the tree below node. Returns true once a focused element that takes
// text was found and nothing focused below it takes text: the walk can stop there.
bool findFocused(AtspiThread& thread, AtspiAccessible* node, int depth, int& budget, FocusFinding& found)
{
    if (thread.timeIsUp()) {
        found.incomplete = true;
        return false;
    }
    if (--budget < 0 || depth > 64)
        return false;
    thread.adopt(node);
    const std::optional<bool> focusedState = depth > 0 ? stateOf(node, ATSPI_STATE_FOCUSED) : false;
    if (!focusedState)
        found.incomplete = true;
    const bool focused = focusedState.value_or(false);
    const bool text = focused && takesText(node);
    if (text) {
        if (found.text)
            g_object_unref(found.text);
        found.text = static_cast<AtspiAccessible*>(g_object_ref(node));
    } else if (focused && depth > found.otherDepth) {
        if (found.other)
            g_object_unref(found.other);
        found.other = static_cast<AtspiAccessible*>(g_object_ref(node));
        found.otherDepth = depth;
    }
    if (depth > 0 && (hasState(node, ATSPI_STATE_MANAGES_DESCENDANTS) || !hasState(node, ATSPI_STATE_SHOWING)))
        return text;
    GError* error = nullptr;
    // libatspi reports a message that timed out only by its result, without an error.
    const int count = atspi_accessible_get_child_count(node, &error);
    if (failed(error) || count < 0) {
        found.incomplete = true;
        return text;
    }
    // Last child first: browsers put the page after their menus and toolbars, and a walk cut short
    // by the time limit has then looked where the focus mostly is.
    for (int i = count - 1; i >= 0 && budget > 0; --i) {
        if (thread.timeIsUp()) {
            found.incomplete = true;
            break;
        }
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (failed(error) || !child) {
            found.incomplete = true;
            continue;
        }
        const bool done = findFocused(thread, child, depth + 1, budget, found);
        g_object_unref(child);
        if (done)
            return true;
    }
    return text;
}

// An element when it still has the focus and belongs to the process (any process for pid 0).
// Caller unrefs.
AtspiAccessible* stillFocused(AtspiThread& thread, AtspiAccessible* object, std::int32_t pid)
{
    if (!object)
        return nullptr;
    thread.adopt(object);
    atspi_accessible_clear_cache(object);
    GError* error = nullptr;
    const auto objectPid = static_cast<std::int32_t>(atspi_accessible_get_process_id(object, &error));
    if (failed(error) || (pid != 0 && objectPid != pid) || !hasState(object, ATSPI_STATE_FOCUSED))
        return nullptr;
    return static_cast<AtspiAccessible*>(g_object_ref(object));
}

// The element that last reported gaining the focus, when it still has it and belongs to the
// process (any process for pid 0). Caller unrefs.
AtspiAccessible* trackedFocus(AtspiThread& thread, std::int32_t pid)
{
    return stillFocused(thread, thread.tracked(), pid);
}

// The application element of a process (caller unrefs), or null. Null with complete false means
// the question ran out of time or the bus failed before every application was asked.
AtspiAccessible* applicationOf(AtspiThread& thread, std::int32_t pid, bool* complete = nullptr)
{
    if (complete)
        *complete = false;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    bool asked = !failed(error) && count >= 0;
    AtspiAccessible* found = nullptr;
    for (int i = 0; asked && i < count && !found; ++i) {
        if (thread.timeIsUp()) {
            asked = false;
            break;
        }
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (failed(error) || !app) {
            asked = false;
            continue;
        }
        thread.adopt(app);
        const auto appPid = static_cast<std::int32_t>(atspi_accessible_get_process_id(app, &error));
        if (failed(error))
            asked = false;
        else if (appPid == pid)
            found = static_cast<AtspiAccessible*>(g_object_ref(app));
        g_object_unref(app);
    }
    g_object_unref(desktop);
    if (complete)
        *complete = asked || found;
    return found;
}

// The focused element of an application (process pid): the tracked focus when it is there and
// takes text, else the deepest focused element that takes text found by walking its tree, else
// the tracked focus or the deepest focused element. Caller unrefs. Null with complete false when
// the walk was cut short, so that nothing found is no sign that nothing has the focus.
AtspiAccessible* focusIn(AtspiThread& thread, AtspiAccessible* app, std::int32_t pid, bool& complete)
{
    complete = true;
    AtspiAccessible* tracked = trackedFocus(thread, pid);
    if (tracked && takesText(tracked))
        return tracked;
    // What the last walk found, while it keeps the focus: a focus event that only seems current
    // does not cost a walk on every question.
    if (AtspiAccessible* walked = stillFocused(thread, thread.walkedFocus(), pid)) {
        if (takesText(walked)) {
            if (tracked)
                g_object_unref(tracked);
            return walked;
        }
        g_object_unref(walked);
    }
    atspi_accessible_clear_cache(app);
    int budget = walkBudget;
    FocusFinding found;
    findFocused(thread, app, 0, budget, found);
    complete = !found.incomplete;
    thread.setWalkedFocus(found.text);
    if (found.text || !tracked) {
        if (tracked)
            g_object_unref(tracked);
        return found.take();
    }
    return tracked;
}

// The text interface of an element, never of a password field. Caller unrefs.
AtspiText* textOf(AtspiAccessible* object)
{
    if (!object)
        return nullptr;
    const auto role = roleOf(object);
    if (!role || *role == ATSPI_ROLE_PASSWORD_TEXT)
        return nullptr;
    return atspi_accessible_get_text_iface(object);
}

std::optional<std::string> wholeText(AtspiText* text)
{
    GError* error = nullptr;
    gchar* value = atspi_text_get_text(text, 0, -1, &error);
    if (failed(error) || !value)
        return std::nullopt;
    std::string result(value);
    g_free(value);
    return result;
}

// The selection (or the caret, as an empty selection) in characters.
std::optional<std::pair<int, int>> selectionChars(AtspiText* text)
{
    GError* error = nullptr;
    const int count = atspi_text_get_n_selections(text, &error);
    if (failed(error))
        return std::nullopt;
    if (count > 0) {
        AtspiRange* range = atspi_text_get_selection(text, 0, &error);
        if (failed(error) || !range)
            return std::nullopt;
        const std::pair<int, int> result{
            std::min(range->start_offset, range->end_offset), std::max(range->start_offset, range->end_offset)};
        g_free(range);
        if (result.first != result.second)
            return result;
    }
    const int caret = atspi_text_get_caret_offset(text, &error);
    if (failed(error) || caret < 0)
        return std::nullopt;
    return std::pair{caret, caret};
}

// Asks fn(object) on the AT-SPI thread about one of our elements; an empty answer for others.
template <typename F>
auto askAbout(const std::shared_ptr<AtspiThread>& thread, const ElementRef& element, F fn)
    -> decltype(fn(static_cast<AtspiAccessible*>(nullptr)))
{
    if (!objectOf(element))
        return {};
    return thread->call([thread, element, fn = std::move(fn)] {
        AtspiAccessible* object = objectOf(element);
        thread->adopt(object);
        return fn(object);
    });
}

// The same with the element's text interface (never a password field's) and whether its
// offsets are UTF-16 units.
template <typename F>
auto askText(const std::shared_ptr<AtspiThread>& thread, const ElementRef& element, F fn)
    -> decltype(fn(static_cast<AtspiText*>(nullptr), false))
{
    using Result = decltype(fn(static_cast<AtspiText*>(nullptr), false));
    return askAbout(thread, element, [fn = std::move(fn)](AtspiAccessible* object) -> Result {
        AtspiText* text = textOf(object);
        if (!text)
            return {};
        auto result = fn(text, countsUtf16(object));
        g_object_unref(text);
        return result;
    });
}

std::optional<TextRange> rangeIn(AtspiText* text, bool utf16)
{
    const auto chars = selectionChars(text);
    const auto whole = chars ? wholeText(text) : std::nullopt;
    if (!whole)
        return std::nullopt;
    const std::int64_t start = unitsFromApp(whole->c_str(), chars->first, utf16);
    const std::int64_t end = unitsFromApp(whole->c_str(), chars->second, utf16);
    return TextRange{start, end - start};
}

bool selectIn(AtspiText* text, TextRange range, bool utf16)
{
    const auto whole = wholeText(text);
    if (!whole || range.location < 0 || range.length < 0)
        return false;
    const auto start = appOffset(whole->c_str(), range.location, utf16);
    const auto end = appOffset(whole->c_str(), range.end(), utf16);
    if (!start || !end)
        return false;
    GError* error = nullptr;
    bool ok = false;
    if (*start == *end) {
        const int count = atspi_text_get_n_selections(text, &error);
        if (failed(error))
            return false;
        for (int i = count - 1; i >= 0; --i) {
            atspi_text_remove_selection(text, i, &error);
            failed(error);
        }
        ok = atspi_text_set_caret_offset(text, static_cast<int>(*start), &error);
    } else {
        const int count = atspi_text_get_n_selections(text, &error);
        if (failed(error))
            return false;
        ok = count > 0 ? atspi_text_set_selection(text, 0, static_cast<int>(*start), static_cast<int>(*end), &error)
                       : atspi_text_add_selection(text, static_cast<int>(*start), static_cast<int>(*end), &error);
    }
    return !failed(error) && ok;
}

// A question about the focus that got no answer in its time says nothing about what has the
// focus: it is told apart from an application that answered with nothing focused.
Accessibility::Answer unansweredAsUnknown(const std::optional<Accessibility::Answer>& answer)
{
    return answer.value_or(Accessibility::Answer{nullptr, Accessibility::cannotComplete});
}

} // namespace

AtspiAccessibility::AtspiAccessibility(Workspace& workspace)
    : m_workspace(workspace)
    , m_thread(std::make_shared<AtspiThread>())
{
}

AtspiAccessibility::~AtspiAccessibility()
{
    m_thread->stop();
}

bool AtspiAccessibility::switchOnDesktopAccessibility()
{
    if (!A11yStatus::switchOn())
        return false;
    return m_thread->waitUntilConnected(connectLimit) && m_thread->call([] { return true; });
}

bool AtspiAccessibility::isTrusted()
{
    // Right after the desktop session starts, the accessibility bus may still be coming up and
    // the switch still off (this program turns it on at its own start, perhaps not yet done):
    // neither makes the first dictation go without the text around the caret.
    if (!m_thread->waitUntilConnected(connectLimit))
        return false;
    const bool connected = m_thread->call([] { return true; });
    if (!connected)
        return false;
    return A11yStatus::switchOn(messagingTimeout);
}

int AtspiAccessibility::switchOnAccessibility(std::int32_t pid)
{
    // Toolkits expose their tree once the desktop-wide switch is on. Chromium and Electron
    // started without a screen reader only put their application element on the bus; they
    // build the rest once an assistive technology uses it, and the first question about the
    // application element's attributes counts as that use (their tree is there at once).
    if (!A11yStatus::set(messagingTimeout))
        return failure;
    const auto status = m_thread->call([thread = m_thread, pid]() -> std::optional<int> {
        AtspiAccessible* app = applicationOf(*thread, pid);
        if (!app)
            return cannotComplete;
        GError* error = nullptr;
        GHashTable* attributes = atspi_accessible_get_attributes(app, &error);
        g_object_unref(app);
        if (attributes)
            g_hash_table_unref(attributes);
        return failed(error) ? cannotComplete : success;
    });
    return status.value_or(cannotComplete);
}

Accessibility::Answer AtspiAccessibility::focusedElement()
{
    const auto front = m_workspace.frontmostApplication();
    const std::int32_t frontPid = front ? front->pid : 0;
    const auto answer = m_thread->call([thread = m_thread, frontPid]() -> std::optional<Answer> {
        AtspiAccessible* focused = trackedFocus(*thread, frontPid);
        bool complete = true;
        // A focus event can be missed (an application whose bridge started together with this
        // program, or missed its listener), or come from an element that only seems to keep the
        // focus (a menu item in Qt 5): then the frontmost application is asked itself.
        if ((!focused || !takesText(focused)) && frontPid != 0) {
            AtspiAccessible* app = applicationOf(*thread, frontPid, &complete);
            if (app) {
                if (AtspiAccessible* inApp = focusIn(*thread, app, frontPid, complete)) {
                    if (focused)
                        g_object_unref(focused);
                    focused = inApp;
                }
                g_object_unref(app);
            }
        }
        if (!focused)
            return Answer{nullptr, complete ? noValue : cannotComplete};
        return Answer{wrap(focused, thread), success};
    });
    return unansweredAsUnknown(answer);
}

ElementRef AtspiAccessibility::application(std::int32_t pid)
{
    return m_thread->call([thread = m_thread, pid]() -> ElementRef {
        AtspiAccessible* app = applicationOf(*thread, pid);
        return app ? wrap(app, thread) : nullptr;
    });
}

Accessibility::Answer AtspiAccessibility::focusedElement(const ElementRef& application)
{
    if (!objectOf(application))
        return {nullptr, failure};
    const auto answer
        = askAbout(m_thread, application, [thread = m_thread](AtspiAccessible* app) -> std::optional<Answer> {
              GError* error = nullptr;
              const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(app, &error));
              if (failed(error))
                  return Answer{nullptr, cannotComplete};
              bool complete = true;
              AtspiAccessible* focused = focusIn(*thread, app, pid, complete);
              if (!focused)
                  return Answer{nullptr, complete ? noValue : cannotComplete};
              return Answer{wrap(focused, thread), success};
          });
    return unansweredAsUnknown(answer);
}

std::optional<std::int32_t> AtspiAccessibility::processId(const ElementRef& element)
{
    return askAbout(m_thread, element, [](AtspiAccessible* object) -> std::optional<std::int32_t> {
        GError* error = nullptr;
        const auto pid = atspi_accessible_get_process_id(object, &error);
        if (failed(error))
            return std::nullopt;
        return static_cast<std::int32_t>(pid);
    });
}

bool AtspiAccessibility::isSameElement(const ElementRef& a, const ElementRef& b)
{
    const auto* first = dynamic_cast<const AtspiElement*>(a.get());
    const auto* second = dynamic_cast<const AtspiElement*>(b.get());
    if (!first || !second)
        return false;
    if (first->object == second->object)
        return true;
    return !first->busName.empty() && !first->path.empty() && first->busName == second->busName
        && first->path == second->path;
}

std::optional<std::string> AtspiAccessibility::role(const ElementRef& element)
{
    return askAbout(m_thread, element, [](AtspiAccessible* object) -> std::optional<std::string> {
        const auto role = roleOf(object);
        if (!role)
            return std::nullopt;
        return mappedRole(*role, hasState(object, ATSPI_STATE_MULTI_LINE));
    });
}

std::optional<std::string> AtspiAccessibility::roleName(const ElementRef& element)
{
    return askAbout(m_thread, element, [](AtspiAccessible* object) -> std::optional<std::string> {
        const auto role = roleOf(object);
        if (!role)
            return std::nullopt;
        gchar* name = atspi_role_get_name(*role);
        std::optional<std::string> words = name ? std::optional<std::string>(name) : std::nullopt;
        g_free(name);
        return words;
    });
}

std::optional<std::string> AtspiAccessibility::subrole(const ElementRef& element)
{
    return askAbout(m_thread, element, [](AtspiAccessible* object) -> std::optional<std::string> {
        const auto role = roleOf(object);
        if (role == ATSPI_ROLE_PASSWORD_TEXT)
            return secureTextFieldSubrole;
        if (role == ATSPI_ROLE_TERMINAL)
            return terminalSubrole;
        return std::nullopt;
    });
}

std::optional<bool> AtspiAccessibility::isValueSettable(const ElementRef& element)
{
    return askAbout(m_thread, element, [](AtspiAccessible* object) -> std::optional<bool> {
        if (!roleOf(object))
            return std::nullopt;
        atspi_accessible_clear_cache(object);
        if (!hasState(object, ATSPI_STATE_EDITABLE))
            return false;
        // Chromium offers no editable-text interface, on its entries nor on a contenteditable
        // (a section): an editable element whose text can be read takes text as well.
        if (AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object)) {
            g_object_unref(editable);
            return true;
        }
        return takesText(object);
    });
}

std::optional<bool> AtspiAccessibility::isSingleLine(const ElementRef& element)
{
    return askAbout(m_thread, element, [](AtspiAccessible* object) -> std::optional<bool> {
        atspi_accessible_clear_cache(object);
        if (hasState(object, ATSPI_STATE_MULTI_LINE))
            return false;
        if (hasState(object, ATSPI_STATE_SINGLE_LINE))
            return true;
        // Qt's line edits say neither; its multi-line edits say so.
        const auto role = roleOf(object);
        if ((role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) && hasState(object, ATSPI_STATE_EDITABLE))
            return true;
        return std::nullopt;
    });
}

std::optional<bool> AtspiAccessibility::isInMenu(const ElementRef& element)
{
    return askAbout(m_thread, element, [](AtspiAccessible* object) -> std::optional<bool> {
        const auto role = roleOf(object);
        if (!role)
            return std::nullopt;
        if (takesText(object))
            return false;
        const auto menuLike = [](AtspiRole r) {
            const std::string mapped = mappedRole(r, false);
            return mapped == menuRole || mapped == menuItemRole;
        };
        if (menuLike(*role))
            return true;
        // A popover's item sits a few levels under its button; the window ends the walk.
        constexpr int depthLimit = 24;
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(object, &error);
        std::optional<bool> found = false;
        if (failed(error))
            found = std::nullopt;
        for (int depth = 0; parent && found == false && depth < depthLimit; ++depth) {
            const auto up = roleOf(parent);
            if (!up) {
                found = std::nullopt;
                break;
            }
            if (*up == ATSPI_ROLE_FRAME || *up == ATSPI_ROLE_WINDOW || *up == ATSPI_ROLE_DIALOG
                || *up == ATSPI_ROLE_APPLICATION || *up == ATSPI_ROLE_DESKTOP_FRAME)
                break;
            if (menuLike(*up) || *up == ATSPI_ROLE_PUSH_BUTTON || *up == ATSPI_ROLE_TOGGLE_BUTTON
                || *up == ATSPI_ROLE_PUSH_BUTTON_MENU) {
                found = true;
                break;
            }
            AtspiAccessible* next = atspi_accessible_get_parent(parent, &error);
            if (failed(error))
                found = std::nullopt;
            g_object_unref(parent);
            parent = next;
        }
        if (parent)
            g_object_unref(parent);
        return found;
    });
}

std::optional<std::string> AtspiAccessibility::value(const ElementRef& element)
{
    return askText(m_thread, element, [](AtspiText* text, bool) -> std::optional<std::string> {
        const auto whole = wholeText(text);
        if (!whole)
            return std::nullopt;
        return withoutAdded(*whole);
    });
}

std::optional<TextRange> AtspiAccessibility::selectedTextRange(const ElementRef& element)
{
    return askText(m_thread, element, [](AtspiText* text, bool utf16) { return rangeIn(text, utf16); });
}

bool AtspiAccessibility::setSelectedTextRange(const ElementRef& element, TextRange range)
{
    return askText(m_thread, element, [range](AtspiText* text, bool utf16) { return selectIn(text, range, utf16); });
}

std::optional<std::string> AtspiAccessibility::selectedText(const ElementRef& element)
{
    return askText(m_thread, element, [](AtspiText* text, bool) -> std::optional<std::string> {
        const auto chars = selectionChars(text);
        if (!chars)
            return std::nullopt;
        if (chars->first == chars->second)
            return std::string();
        GError* error = nullptr;
        gchar* value = atspi_text_get_text(text, chars->first, chars->second, &error);
        if (failed(error) || !value)
            return std::nullopt;
        std::string result = withoutAdded(value);
        g_free(value);
        return result;
    });
}

std::optional<std::string> AtspiAccessibility::stringForRange(const ElementRef& element, TextRange range)
{
    return askText(m_thread, element, [range](AtspiText* text, bool) -> std::optional<std::string> {
        const auto whole = wholeText(text);
        if (!whole)
            return std::nullopt;
        const auto chars = wholeCharacters(whole->c_str(), range);
        if (!chars)
            return std::nullopt;
        const char* from = g_utf8_offset_to_pointer(whole->c_str(), chars->first);
        const char* to = g_utf8_offset_to_pointer(whole->c_str(), chars->second);
        return withoutAdded(std::string_view(from, static_cast<std::size_t>(to - from)));
    });
}

std::optional<ScreenRect> AtspiAccessibility::boundsForRange(const ElementRef& element, TextRange range)
{
    return askText(m_thread, element, [range](AtspiText* text, bool utf16) -> std::optional<ScreenRect> {
        const auto whole = wholeText(text);
        if (!whole)
            return std::nullopt;
        const auto start = appOffset(whole->c_str(), range.location, utf16);
        const auto end = appOffset(whole->c_str(), range.end(), utf16);
        if (!start || !end)
            return std::nullopt;
        GError* error = nullptr;
        AtspiRect* rect = *start == *end
            ? atspi_text_get_character_extents(text, static_cast<int>(*start), ATSPI_COORD_TYPE_SCREEN, &error)
            : atspi_text_get_range_extents(
                text, static_cast<int>(*start), static_cast<int>(*end), ATSPI_COORD_TYPE_SCREEN, &error);
        if (failed(error) || !rect)
            return std::nullopt;
        ScreenRect result{static_cast<double>(rect->x), static_cast<double>(rect->y), static_cast<double>(rect->width),
            static_cast<double>(rect->height)};
        g_free(rect);
        if (*start == *end)
            result.width = 0; // a caret, not the character after it
        return result;
    });
}

// Web documents expose the same text interface as native fields under AT-SPI.
std::optional<std::string> AtspiAccessibility::webText(const ElementRef& element)
{
    return value(element);
}

std::optional<Accessibility::WebSelection> AtspiAccessibility::webSelection(const ElementRef& element)
{
    const auto range = selectedTextRange(element);
    if (!range)
        return std::nullopt;
    return WebSelection{*range, stringForRange(element, *range)};
}

bool AtspiAccessibility::webSelect(const ElementRef& element, TextRange range)
{
    return setSelectedTextRange(element, range);
}

} // namespace tamblor
