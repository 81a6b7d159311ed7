#pragma once

#include "support/Cancellation.h"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor {

class KeyStore;

// The keys and variables the program sees: the process environment, overridden by the keyring's
// provider keys, overridden by the key file (.env). Built by load(), immutable afterwards, readable
// from any thread.
struct Env {
    std::map<std::string, std::string> values;
    // The provider keys that the keyring couldn't be asked for when this was loaded (locked, or
    // not running), or hasn't been asked for yet: they may well be saved. Names that values holds
    // anyway, usable or refused, are not listed.
    std::set<std::string> unreadableKeys = {};
    // The provider keys the keyring gave when this was loaded (the key file may override them).
    std::set<std::string> keyringKeys = {};
    // Why the keyring couldn't give the unreadable keys, in words ("the keyring is locked"); empty
    // while it hasn't been asked.
    std::string keyringProblem = {};

    // Environment, then keyring, then the key file of the key store. Never fails. Logs each
    // refused key and, in one line, the keys the keyring couldn't give.
    static Env load(KeyStore& keys);
    // The same without a log line: the caller says what matters of it. When the token fires, a
    // keyring still waited for counts as not answering.
    static Env read(KeyStore& keys, const CancellationToken& token = {});
    // Environment and key file only, every other provider key unreadable until the keyring is
    // asked (what is known before the keyring answers).
    static Env beforeKeyring(const std::filesystem::path& envFile);
    // "Couldn't read GROQ_API_KEY, OPENAI_API_KEY from the keyring (the keyring is locked)".
    static std::string unreadableLine(const std::vector<std::string>& names, const std::string& problem);

    // The name-to-value pairs of a key file's text:
    //   lines split at every line break (LF, CR, CRLF, VT, FF, NEL, LS, PS), blank lines dropped;
    //   spaces and tabs trimmed; "#..." is a comment; a leading "export " is dropped;
    //   name = text before the first "=", value = text after it, both trimmed;
    //   a value wrapped in matching ' or " loses them (nothing inside is unescaped);
    //   otherwise " #" starts a comment (a "#" without a space before it belongs to the value);
    //   the last line of a name wins.
    static std::map<std::string, std::string> parse(std::string_view text);

    // One line of a key file as parse() splits it, with the line break that ends it ("" at the end of
    // the text). Empty lines are included, so the pieces joined again give the text.
    struct Line {
        std::string_view text;
        std::string_view lineBreak;
    };
    static std::vector<Line> lines(std::string_view text);
    // The name and value that parse() reads from one line; nullopt for a blank line, a comment or a
    // line without "=".
    static std::optional<std::pair<std::string_view, std::string_view>> entry(std::string_view line);

    // The first of the names whose value is not blank, trimmed of spaces and tabs. A value that still
    // holds a line break or another control character doesn't count: a key is sent as a request
    // header, which such a character would end.
    std::optional<std::string> key(std::initializer_list<std::string_view> names) const;
    template <typename... Names>
    std::optional<std::string> key(Names... names) const
    {
        return key({std::string_view(names)...});
    }

    // True when the key isn't there because the keyring couldn't be read, not because it's unsaved.
    bool isUnreadable(std::string_view name) const;
    // True when the name's value holds a line break or another control character, which key()
    // refuses.
    bool isRefused(std::string_view name) const;
    // The reason key() refuses the name's value, naming the key (never the value).
    static std::string refusal(std::string_view name);
    // The provider keys (of KeyStore::names) that isRefused() in this, in that order.
    std::vector<std::string> refusedKeys() const;

    // True when the bytes are well-formed UTF-8.
    static bool isUtf8(std::string_view bytes);
    // True when the text holds a control character (C0, DEL, C1) or a line or paragraph separator.
    static bool hasControlCharacters(std::string_view text);
};

} // namespace tamblor
