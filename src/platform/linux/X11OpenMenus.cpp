/*
 * Finds the pop-up windows lying over the window with the keyboard focus by querying the X server,
 * over a connection opened on the first question and kept until it breaks.
 * shownOverFocusedWindow() holds the lock while ask() narrows the root's children: those stacked
 * from the focused top-level upwards, then the viewable override-redirect ones, then those that
 * overlap it and do not carry our own process id. What is left goes to classify() as type names
 * and a same-client flag. Requests are sent in batches before their replies are read; only the
 * climb to the top-level window costs a round trip per level.
 */
#include "platform/linux/X11OpenMenus.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

namespace tamblor {
namespace {

// XCB allocates replies with malloc, so they must go back through free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A reply, or none for a request that failed (a window gone meanwhile); the error is dropped.
template <typename T, typename Cookie, typename Fetch>
Reply<T> take(xcb_connection_t* connection, Cookie cookie, Fetch fetch)
{
    // Stays null when the request succeeds, and freeing null does nothing, so both outcomes share
    // one path.
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

// connect() interns these in order and pairs cookie i with name i, so the atoms a window lists can
// be turned back into these strings.
constexpr std::array typeNames{"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR"};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool overlaps(const Rect& other) const
    {
        // The comparisons are strict, so windows that only touch do not overlap: one at x 0 with
        // width 100 and one at x 100 fail on 100 < 100.
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

Rect rectOf(const xcb_get_geometry_reply_t& geometry)
{
    // X gives the position of the border's outer corner but the size without the border, so the
    // border counts twice: width 200 with a border of 1 covers 202 pixels.
    const int border = 2 * geometry.border_width;
    return {geometry.x, geometry.y, geometry.width + border, geometry.height + border};
}

} // namespace

X11OpenMenus::X11OpenMenus(pid_t ownPid)
    : m_ownPid(ownPid)
{
}

X11OpenMenus::~X11OpenMenus()
{
    disconnect();
}

OpenMenus::Shown X11OpenMenus::shownOverFocusedWindow()
{
    // Held for the whole exchange, so no other thread can close the connection or replace the
    // atoms between a request and its reply.
    std::lock_guard lock(m_mutex);
    if (!connect())
        return {};
    const Shown found = ask();
    if (xcb_connection_has_error(m_connection))
        disconnect(); // the next question connects again
    return found;
}

bool X11OpenMenus::connect()
{
    if (m_connection)
        return true;
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even when it fails; the failure shows only here, and the
    // object must still be disconnected.
    if (xcb_connection_has_error(m_connection)) {
        disconnect();
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Steps to the default screen of the display: screen number 1 takes one step. Running out of
    // screens leaves rem at 0, which is caught below.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        disconnect();
        return false;
    }
    m_root = screens.data->root;
    // The mask covers the bits a client chooses itself, so its complement keeps the client's part.
    // With a mask of 0x001fffff, windows 0x02400003 and 0x02400010 both reduce to 0x02400000 and
    // count as made by one client.
    m_clientMask = ~xcb_get_setup(m_connection)->resource_id_mask;
    const auto intern = [this](std::string_view name) {
        // The 0 asks the server to create a missing atom, so an atom of 0 below means that the
        // request failed, not that the name is unknown.
        return xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    };
    const auto typeCookie = intern("_NET_WM_WINDOW_TYPE");
    const auto pidCookie = intern("_NET_WM_PID");
    const auto managerCheckCookie = intern("_NET_SUPPORTING_WM_CHECK");
    std::vector<xcb_intern_atom_cookie_t> cookies;
    // All names are sent before the first reply is read; reading inside this loop would cost a
    // round trip per name.
    for (const char* name : typeNames)
        cookies.push_back(intern(name));
    const auto atom = [this](xcb_intern_atom_cookie_t cookie) {
        const auto reply = take<xcb_intern_atom_reply_t>(m_connection, cookie, xcb_intern_atom_reply);
        return reply ? reply->atom : 0;
    };
    m_typeAtom = atom(typeCookie);
    m_pidAtom = atom(pidCookie);
    m_managerCheckAtom = atom(managerCheckCookie);
    for (std::size_t i = 0; i < cookies.size(); ++i)
        m_typeNames[atom(cookies[i])] = typeNames[i];
    // Names whose request failed all landed on key 0; without this, an atom of 0 in a window's
    // list would be given one of their names.
    m_typeNames.erase(0);
    // The manager check atom may be missing: its property request then fails and ask() skips that
    // test. Without the other two, pop-ups could be neither typed nor told from our own.
    if (m_typeAtom == 0 || m_pidAtom == 0) {
        disconnect();
        return false;
    }
    return true;
}

void X11OpenMenus::disconnect()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    // The null pointer is what makes connect() start over. The names go too, because atoms are
    // numbers of one server session and a restarted server may hand out others.
    m_connection = nullptr;
    m_typeNames.clear();
}

OpenMenus::Shown X11OpenMenus::ask()
{
    xcb_connection_t* const c = m_connection;
    // Sent ahead of the focus request so that both replies arrive in one round trip. The length of
    // 1 counts 32-bit units: a single window id.
    const auto managerCookie = xcb_get_property(c, 0, m_root, m_managerCheckAtom, XCB_ATOM_WINDOW, 0, 1);
    const auto focus = take<xcb_get_input_focus_reply_t>(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    const auto manager = take<xcb_get_property_reply_t>(c, managerCookie, xcb_get_property_reply);
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == m_root)
        return {};
    // With no window to focus, a window manager may give the focus to the small window of its own
    // that it names on the root (Openbox does, and it is override-redirect): no application then.
    if (manager && manager->format == 32 && xcb_get_property_value_length(manager.get()) >= 4
        && *static_cast<const xcb_window_t*>(xcb_get_property_value(manager.get())) == focus->focus)
        return {};
    // The top-level window that holds the focus: under a window manager, its frame.
    xcb_window_t top = focus->focus;
    // Climbs until the parent is the root: a client window inside a frame takes two steps and
    // leaves the frame in top, while a window directly on the root stops at once. The limit of 64
    // keeps the climb finite, and a window that vanishes on the way ends the question with nothing
    // shown.
    for (int depth = 0;; ++depth) {
        const auto tree = take<xcb_query_tree_reply_t>(c, xcb_query_tree(c, top), xcb_query_tree_reply);
        if (!tree || depth == 64)
            return {};
        if (tree->parent == m_root)
            break;
        top = tree->parent;
    }
    const auto rootTree = take<xcb_query_tree_reply_t>(c, xcb_query_tree(c, m_root), xcb_query_tree_reply);
    if (!rootTree)
        return {};
    // Bottom to top: the focused window's top-level and what is stacked above it.
    const xcb_window_t* children = xcb_query_tree_children(rootTree.get());
    const xcb_window_t* end = children + xcb_query_tree_children_length(rootTree.get());
    const xcb_window_t* from = std::find(children, end, top);
    // The top-level window may have gone or been given another parent since the climb.
    if (from == end)
        return {};
    const std::vector<xcb_window_t> stacked(from, end);

    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    for (const xcb_window_t window : stacked)
        attributeCookies.push_back(xcb_get_window_attributes(c, window));
    std::vector<xcb_window_t> popups;
    for (std::size_t i = 0; i < stacked.size(); ++i) {
        const auto attributes
            = take<xcb_get_window_attributes_reply_t>(c, attributeCookies[i], xcb_get_window_attributes_reply);
        // Input-only windows draw nothing, so they cannot be a visible menu even when mapped and
        // on top.
        if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            popups.push_back(stacked[i]);
    }
    if (popups.empty())
        return {};

    struct Asked {
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t types;
        xcb_get_property_cookie_t pid;
    };
    const xcb_get_geometry_cookie_t topCookie = xcb_get_geometry(c, top);
    std::vector<Asked> asked;
    for (const xcb_window_t window : popups) {
        // The 16 counts 32-bit units, so up to 16 type atoms are read for a window.
        asked.push_back({xcb_get_geometry(c, window), xcb_get_property(c, 0, window, m_typeAtom, XCB_ATOM_ATOM, 0, 16),
            xcb_get_property(c, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1)});
    }
    const auto topGeometry = take<xcb_get_geometry_reply_t>(c, topCookie, xcb_get_geometry_reply);
    std::vector<Popup> over;
    // Every reply is taken, also after the answer is known: none may be left waiting.
    for (std::size_t i = 0; i < popups.size(); ++i) {
        const auto geometry = take<xcb_get_geometry_reply_t>(c, asked[i].geometry, xcb_get_geometry_reply);
        const auto types = take<xcb_get_property_reply_t>(c, asked[i].types, xcb_get_property_reply);
        const auto pid = take<xcb_get_property_reply_t>(c, asked[i].pid, xcb_get_property_reply);
        if (!geometry || !topGeometry)
            continue;
        // Format and length are checked before the value is read as a number. A window without a
        // process id is kept, since it cannot be shown to be ours.
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4
            && *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()))
                == static_cast<std::uint32_t>(m_ownPid))
            continue;
        std::vector<std::string> typeList;
        if (types && types->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(types.get()));
            // The length is in bytes and an atom takes 4, so 8 bytes are two types.
            const int count = xcb_get_property_value_length(types.get()) / 4;
            for (int k = 0; k < count; ++k) {
                const auto name = m_typeNames.find(atoms[k]);
                // A type outside the table keeps its place in the list, so a window with only such
                // types still differs from one without any.
                typeList.push_back(name == m_typeNames.end() ? std::string() : name->second);
            }
        }
        // The client is compared with the focused window rather than with top, which may be a
        // frame made by the window manager. Both rectangles are relative to the root, as both
        // windows are its children.
        if (popups[i] == top || rectOf(*geometry).overlaps(rectOf(*topGeometry)))
            over.push_back({std::move(typeList), (popups[i] & m_clientMask) == (focus->focus & m_clientMask)});
    }
    return classify(over);
}

} // namespace tamblor
