/*
 * Looks up which symbols the keys carry and turns text into keysyms. An object holds the XKB map
 * fetched when it was built, and nothing here refreshes it, so a changed layout needs a new
 * object; letterKey() builds one per call. symbol() reads that map, while isEmpty() loads the core
 * mapping on its first call. The static helpers keep no state.
 */
#include "platform/linux/X11KeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tamblor {

X11KeyboardMap::X11KeyboardMap(Display* display)
    : m_display(display)
    , m_xkb(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd))
{
    XDisplayKeycodes(display, &m_minCode, &m_maxCode);
}

X11KeyboardMap::~X11KeyboardMap()
{
    if (m_xkb)
        XkbFreeKeyboard(m_xkb, 0, True);
    if (m_map)
        XFree(m_map);
}

KeySym X11KeyboardMap::symbol(int code, int group, int level) const
{
    if (!m_xkb || code < m_xkb->min_key_code || code > m_xkb->max_key_code || group < 0 || level < 0)
        return NoSymbol;
    const auto key = static_cast<KeyCode>(code);
    if (group >= XkbKeyNumGroups(m_xkb, key))
        return NoSymbol;
    const int width = XkbKeyGroupWidth(m_xkb, key, group);
    // In the first two groups a key with a single symbol gives it for the shifted level too: level
    // 1 reads level 0, but level 2 has no symbol.
    if (level >= width) {
        if (group > XkbGroup2Index || width != 1 || level != 1)
            return NoSymbol;
        level = 0;
    }
    return XkbKeySymEntry(m_xkb, key, level, group);
}

bool X11KeyboardMap::isEmpty(int code)
{
    // m_perCode becomes -1 when loading fails, so the server isn't asked again and codes then read
    // as empty.
    if (!m_map && m_perCode == 0) {
        m_map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(m_minCode), m_maxCode - m_minCode + 1, &m_perCode);
        m_perCode = m_map ? m_perCode : -1;
    }
    for (int i = 0; m_map && code >= m_minCode && code <= m_maxCode && i < m_perCode; ++i) {
        // Each keycode owns m_perCode entries in a row: with a lowest code of 8 and 7 entries
        // each, code 10 starts at index 14.
        if (m_map[(code - m_minCode) * m_perCode + i] != NoSymbol)
            return false;
    }
    return true;
}

int X11KeyboardMap::activeGroup(Display* display)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return 0;
    return state.group;
}

// `keysym` must be the lowercase form, since each key's unshifted symbol is lowered before
// comparing. The lowest matching keycode wins; a key without the active group gives NoSymbol and
// is skipped.
std::optional<int> X11KeyboardMap::letterKey(Display* display, KeySym keysym)
{
    const int group = activeGroup(display);
    const X11KeyboardMap keyboard(display);
    for (int code = keyboard.minCode(); code <= keyboard.maxCode(); ++code) {
        const KeySym sym = keyboard.symbol(code, group, 0);
        KeySym lower = 0;
        KeySym upper = 0;
        XConvertCase(sym, &lower, &upper);
        if (sym != NoSymbol && lower == keysym)
            return code;
    }
    return std::nullopt;
}

std::u32string X11KeyboardMap::codePoints(std::string_view text)
{
    std::u32string out;
    // The lead byte sets the length: C3 A9 gives (3 << 6) | 0x29 = U+00E9. A stray byte or a
    // sequence cut off by the end becomes U+FFFD and advances one byte, so the loop always ends.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6)
                | (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12)
                | ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6)
                | (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            n = 4;
        }
        out += cp;
        i += n;
    }
    return out;
}

KeySym X11KeyboardMap::keysymFor(char32_t c)
{
    if (c == U'\n')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    // Newline and tab must be handled before this, or they would be refused with the other control
    // characters.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
        return NoSymbol;
    if (c < 0x100)
        return static_cast<KeySym>(c);
    // Latin-1 keysyms equal their code points; beyond them the Unicode offset applies, so U+20AC
    // becomes 0x010020AC.
    return static_cast<KeySym>(0x01000000 + c);
}

} // namespace tamblor
