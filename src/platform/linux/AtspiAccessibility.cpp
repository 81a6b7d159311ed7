#include "platform/linux/AtspiAccessibility.h"

#include "platform/linux/AtspiSupport.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace tamblor {
namespace {

using namespace AtspiSupport;

// Upper bound of elements visited when looking for the focused one.
constexpr int walkBudget = 4000;
constexpr int timeoutMs = static_cast<int>(Accessibility::messagingTimeout.count());

} // namespace

// The AT-SPI thread: libatspi is not thread-safe, so every call and every release of an
// object happens here.
struct AtspiAccessibility::Loop {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    bool ready = false;
    AtspiEventListener* listener = nullptr;
    AtspiAccessible* tracked = nullptr; // last element that reported gaining focus (AT-SPI thread only)

    Loop()
    {
        std::promise<bool> started;
        auto startedFuture = started.get_future();
        thread = std::thread([this, &started] { run(started); });
        ready = startedFuture.get();
    }

    ~Loop()
    {
        if (loop) {
            invoke([this] {
                if (tracked)
                    g_object_unref(tracked);
                tracked = nullptr;
                if (listener) {
                    atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
                    g_object_unref(listener);
                    listener = nullptr;
                }
                g_main_loop_quit(loop);
            });
        }
        if (thread.joinable())
            thread.join();
        if (loop)
            g_main_loop_unref(loop);
        if (context)
            g_main_context_unref(context);
    }

    static void onFocus(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<Loop*>(data);
        if (!event->source || event->detail1 == 0)
            return;
        if (self->tracked)
            g_object_unref(self->tracked);
        self->tracked = static_cast<AtspiAccessible*>(g_object_ref(event->source));
    }

    void run(std::promise<bool>& started)
    {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        const int init = atspi_init();
        if (init != 0 && init != 1) {
            g_main_context_pop_thread_default(context);
            started.set_value(false);
            return;
        }
        atspi_set_main_context(context);
        atspi_set_timeout(timeoutMs, timeoutMs);
        listener = atspi_event_listener_new(onFocus, this, nullptr);
        atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
        loop = g_main_loop_new(context, FALSE);
        started.set_value(true);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }

    // Runs fn on the AT-SPI thread; fire and forget.
    void invoke(std::function<void()> fn)
    {
        auto* heap = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs fn on the AT-SPI thread and waits for its result.
    template <typename F>
    auto call(F fn) -> decltype(fn())
    {
        using Result = decltype(fn());
        if (!ready)
            return Result{};
        if (std::this_thread::get_id() == thread.get_id())
            return fn();
        std::promise<Result> promise;
        auto future = promise.get_future();
        invoke([&promise, &fn] { promise.set_value(fn()); });
        return future.get();
    }
};

namespace {

struct AtspiElement final : AccessibleElement {
    AtspiAccessible* object = nullptr;
    std::shared_ptr<AtspiAccessibility::Loop> loop;

    ~AtspiElement() override
    {
        if (object && loop)
            loop->invoke([object = object] { g_object_unref(object); });
    }
};

AtspiAccessible* objectOf(const ElementRef& element)
{
    const auto* e = dynamic_cast<const AtspiElement*>(element.get());
    return e ? e->object : nullptr;
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set)
        return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

std::optional<AtspiRole> roleOf(AtspiAccessible* object)
{
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (failed(error))
        return std::nullopt;
    return role;
}

AtspiAccessible* findFocused(AtspiAccessible* node, int depth, int& budget)
{
    if (--budget < 0 || depth > 64)
        return nullptr;
    if (depth > 0 && hasState(node, ATSPI_STATE_FOCUSED))
        return static_cast<AtspiAccessible*>(g_object_ref(node));
    if (depth > 0 && (hasState(node, ATSPI_STATE_MANAGES_DESCENDANTS) || !hasState(node, ATSPI_STATE_SHOWING)))
        return nullptr;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(node, &error);
    if (failed(error))
        return nullptr;
    for (int i = 0; i < count && budget > 0; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (failed(error) || !child)
            continue;
        AtspiAccessible* found = findFocused(child, depth + 1, budget);
        g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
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

template <typename F>
auto withText(const ElementRef& element, F fn) -> decltype(fn(static_cast<AtspiText*>(nullptr), false))
{
    AtspiAccessible* object = objectOf(element);
    AtspiText* text = textOf(object);
    if (!text)
        return {};
    auto result = fn(text, countsUtf16(object));
    g_object_unref(text);
    return result;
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

} // namespace

AtspiAccessibility::AtspiAccessibility(Workspace& workspace)
    : m_workspace(workspace)
    , m_loop(std::make_shared<Loop>())
{
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::switchOnDesktopAccessibility()
{
    return a11yStatus(true).value_or(false);
}

bool AtspiAccessibility::isTrusted()
{
    return m_loop->ready && a11yStatus(false).value_or(false);
}

int AtspiAccessibility::switchOnAccessibility(std::int32_t)
{
    // Toolkits (Chromium and Electron among them) expose their tree once the desktop-wide
    // switch is on; there is no per-application switch.
    return a11yStatus(true) ? success : failure;
}

Accessibility::Answer AtspiAccessibility::focusedElement()
{
    const auto front = m_workspace.frontmostApplication();
    const std::int32_t frontPid = front ? front->pid : 0;
    auto loop = m_loop;
    return m_loop->call([loop, frontPid]() -> Answer {
        AtspiAccessible* tracked = loop->tracked;
        if (!tracked)
            return {nullptr, noValue};
        atspi_accessible_clear_cache(tracked);
        GError* error = nullptr;
        const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(tracked, &error));
        if (failed(error) || !hasState(tracked, ATSPI_STATE_FOCUSED) || (frontPid != 0 && pid != frontPid))
            return {nullptr, noValue};
        auto element = std::make_shared<AtspiElement>();
        element->object = static_cast<AtspiAccessible*>(g_object_ref(tracked));
        element->loop = loop;
        return {element, success};
    });
}

ElementRef AtspiAccessibility::application(std::int32_t pid)
{
    auto loop = m_loop;
    return m_loop->call([loop, pid]() -> ElementRef {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return nullptr;
        GError* error = nullptr;
        const int count = atspi_accessible_get_child_count(desktop, &error);
        ElementRef found;
        for (int i = 0; !failed(error) && i < count && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
            if (failed(error) || !app)
                continue;
            const auto appPid = static_cast<std::int32_t>(atspi_accessible_get_process_id(app, &error));
            if (!failed(error) && appPid == pid) {
                auto element = std::make_shared<AtspiElement>();
                element->object = static_cast<AtspiAccessible*>(g_object_ref(app));
                element->loop = loop;
                found = element;
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
        return found;
    });
}

Accessibility::Answer AtspiAccessibility::focusedElement(const ElementRef& application)
{
    AtspiAccessible* app = objectOf(application);
    if (!app)
        return {nullptr, failure};
    auto loop = m_loop;
    return m_loop->call([loop, app]() -> Answer {
        GError* error = nullptr;
        const auto pid = atspi_accessible_get_process_id(app, &error);
        if (failed(error))
            return {nullptr, cannotComplete};
        AtspiAccessible* focused = nullptr;
        if (AtspiAccessible* tracked = loop->tracked) {
            atspi_accessible_clear_cache(tracked);
            const auto trackedPid = atspi_accessible_get_process_id(tracked, &error);
            if (!failed(error) && trackedPid == pid && hasState(tracked, ATSPI_STATE_FOCUSED))
                focused = static_cast<AtspiAccessible*>(g_object_ref(tracked));
        }
        if (!focused) {
            atspi_accessible_clear_cache(app);
            int budget = walkBudget;
            focused = findFocused(app, 0, budget);
        }
        if (!focused)
            return {nullptr, noValue};
        auto element = std::make_shared<AtspiElement>();
        element->object = focused;
        element->loop = loop;
        return {element, success};
    });
}

std::optional<std::int32_t> AtspiAccessibility::processId(const ElementRef& element)
{
    AtspiAccessible* object = objectOf(element);
    if (!object)
        return std::nullopt;
    return m_loop->call([object]() -> std::optional<std::int32_t> {
        GError* error = nullptr;
        const auto pid = atspi_accessible_get_process_id(object, &error);
        if (failed(error))
            return std::nullopt;
        return static_cast<std::int32_t>(pid);
    });
}

std::optional<std::string> AtspiAccessibility::role(const ElementRef& element)
{
    AtspiAccessible* object = objectOf(element);
    if (!object)
        return std::nullopt;
    return m_loop->call([object]() -> std::optional<std::string> {
        const auto role = roleOf(object);
        if (!role)
            return std::nullopt;
        return mappedRole(*role, hasState(object, ATSPI_STATE_MULTI_LINE));
    });
}

std::optional<std::string> AtspiAccessibility::subrole(const ElementRef& element)
{
    AtspiAccessible* object = objectOf(element);
    if (!object)
        return std::nullopt;
    return m_loop->call([object]() -> std::optional<std::string> {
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
    AtspiAccessible* object = objectOf(element);
    if (!object)
        return std::nullopt;
    return m_loop->call([object]() -> std::optional<bool> {
        if (!roleOf(object))
            return std::nullopt;
        atspi_accessible_clear_cache(object);
        if (!hasState(object, ATSPI_STATE_EDITABLE))
            return false;
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
        if (!editable)
            return false;
        g_object_unref(editable);
        return true;
    });
}

std::optional<std::string> AtspiAccessibility::value(const ElementRef& element)
{
    return m_loop->call([&] { return withText(element, [](AtspiText* text, bool) { return wholeText(text); }); });
}

std::optional<TextRange> AtspiAccessibility::selectedTextRange(const ElementRef& element)
{
    return m_loop->call(
        [&] { return withText(element, [](AtspiText* text, bool utf16) { return rangeIn(text, utf16); }); });
}

bool AtspiAccessibility::setSelectedTextRange(const ElementRef& element, TextRange range)
{
    return m_loop->call([&] {
        return withText(element, [range](AtspiText* text, bool utf16) { return selectIn(text, range, utf16); });
    });
}

std::optional<std::string> AtspiAccessibility::selectedText(const ElementRef& element)
{
    return m_loop->call([&] {
        return withText(element, [](AtspiText* text, bool) -> std::optional<std::string> {
            const auto chars = selectionChars(text);
            if (!chars)
                return std::nullopt;
            if (chars->first == chars->second)
                return std::string();
            GError* error = nullptr;
            gchar* value = atspi_text_get_text(text, chars->first, chars->second, &error);
            if (failed(error) || !value)
                return std::nullopt;
            std::string result(value);
            g_free(value);
            return result;
        });
    });
}

std::optional<std::string> AtspiAccessibility::stringForRange(const ElementRef& element, TextRange range)
{
    return m_loop->call([&] {
        return withText(element, [range](AtspiText* text, bool) -> std::optional<std::string> {
            const auto whole = wholeText(text);
            if (!whole || range.location < 0 || range.length < 0)
                return std::nullopt;
            // A range that runs past the end is cut at the end, as get_text does.
            const auto units = unitsOf(whole->c_str(), g_utf8_strlen(whole->c_str(), -1));
            const auto start = charsOf(whole->c_str(), range.location);
            const auto end = charsOf(whole->c_str(), std::min(range.end(), units));
            if (!start || !end)
                return std::nullopt;
            const char* from = g_utf8_offset_to_pointer(whole->c_str(), *start);
            const char* to = g_utf8_offset_to_pointer(whole->c_str(), *end);
            return std::string(from, to);
        });
    });
}

std::optional<ScreenRect> AtspiAccessibility::boundsForRange(const ElementRef& element, TextRange range)
{
    return m_loop->call([&] {
        return withText(element, [range](AtspiText* text, bool utf16) -> std::optional<ScreenRect> {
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
            ScreenRect result{static_cast<double>(rect->x), static_cast<double>(rect->y),
                static_cast<double>(rect->width), static_cast<double>(rect->height)};
            g_free(rect);
            if (*start == *end)
                result.width = 0; // a caret, not the character after it
            return result;
        });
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
