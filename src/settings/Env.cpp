/*
 * Reads key files and layers the process environment, the keyring and the key file into one Env,
 * where a later source overwrites an earlier one. lines() and entry() hold the grammar, and
 * parse() is built on both. assembled() does the layering for read() and beforeKeyring(), while
 * load() adds the log lines. Values are stored as they come: key() and isRefused() judge them when
 * asked, so values may hold text that key() won't return.
 */
#include "settings/Env.h"

#include "settings/KeyStore.h"
#include "settings/Log.h"
#include "support/Files.h"
#include "support/Text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

extern char** environ;

namespace tamblor {

namespace {

// Line breaks as the key-file grammar knows them; returns the length of the break at `at`, or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    // CR and LF together are one break of two bytes. Taken separately, "a\r\nb" would give an
    // extra empty line between a and b.
    if (byte == '\r')
        return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (byte == '\n' || byte == '\v' || byte == '\f')
        return 1;
    // The remaining breaks are compared as whole UTF-8 sequences, because their single bytes also
    // occur inside other characters.
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) // next line
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) // line / paragraph separator
        return 3;
    return 0;
}

} // namespace

bool Env::isUtf8(std::string_view bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    // With no buffer, ICU only measures the text: well-formed input ends in the overflow status,
    // or in the not-terminated warning when it is empty, and malformed input in a different error.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

bool Env::hasControlCharacters(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        // U8_NEXT moves the position past what it decodes, even a malformed sequence, so the loop
        // needs no increment of its own.
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            continue; // not UTF-8: no control character either
        const std::int8_t type = u_charType(c);
        // NEL is a control character by category, but LS and PS have categories of their own and
        // must be named. A tab counts as a control character too.
        if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)
            return true;
    }
    return false;
}

std::vector<Env::Line> Env::lines(std::string_view text)
{
    // The pieces are views into the text, which must outlive them. "A=1\n\nB=2" gives ("A=1",
    // "\n"), ("", "\n") and ("B=2", "").
    std::vector<Line> result;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = lineBreakLength(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        result.push_back({text.substr(start, at - start), text.substr(at, length)});
        at += length;
        start = at;
    }
    // After a final line break nothing is left here, so no empty last line is added.
    if (start < text.size())
        result.push_back({text.substr(start), {}});
    return result;
}

std::optional<std::pair<std::string_view, std::string_view>> Env::entry(std::string_view line)
{
    line = Text::trimmedBlanks(line);
    if (line.empty() || line.starts_with('#'))
        return std::nullopt;
    // The word goes only when a space follows it directly; any further blanks go when the name is
    // trimmed.
    if (line.starts_with("export "))
        line.remove_prefix(7);
    // The first "=" splits the line, so "A=b=c" gives the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = Text::trimmedBlanks(line.substr(0, equals));
    std::string_view value = Text::trimmedBlanks(line.substr(equals + 1));
    // The length check keeps a lone quote from counting as both the opening and the closing one. A
    // quoted value skips the comment search below, so "a #b" in quotes stays whole.
    const bool quoted
        = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (quoted) {
        value = value.substr(1, value.size() - 2);
    } else if (const std::size_t comment = value.find(" #"); comment != std::string_view::npos) {
        value = Text::trimmedBlanks(value.substr(0, comment));
    }
    return std::pair{name, value};
}

std::map<std::string, std::string> Env::parse(std::string_view text)
{
    std::map<std::string, std::string> result;
    for (const Line& line : lines(text)) {
        // Assigning, not inserting, is what lets the last line of a name win, even when its value
        // is empty.
        if (const auto found = entry(line.text))
            result[std::string(found->first)] = std::string(found->second);
    }
    return result;
}

namespace {

// The process environment, then what the keyring gave, then the key file.
Env assembled(const KeyStore::Reading& keyring, const std::filesystem::path& envFile)
{
    Env env;
    // These strings are read in place, so no other thread may change the environment during the
    // loop.
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string_view entry(*variable);
        const std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos)
            env.values[std::string(entry.substr(0, equals))] = std::string(entry.substr(equals + 1));
    }
    for (const auto& [name, value] : keyring.found) {
        // The name stays in this set even when the key file replaces its value below.
        env.keyringKeys.insert(name);
        env.values[name] = value;
    }
    // A key file write cut off by a crash may have left a key in a temporary file.
    Files::removeStaleTemporaries(envFile);
    const auto text = Files::readIfPresent(envFile);
    if (text && Env::isUtf8(*text)) {
        for (auto& [name, value] : Env::parse(*text)) {
            // A line such as "NAME=" doesn't hide a value that the environment or the keyring
            // gave.
            if (!value.empty())
                env.values[name] = std::move(value);
        }
    }
    // A key that the environment or the key file gives, even one refused for what it holds, is
    // that key: the keyring's state says nothing more about it.
    for (const std::string& name : keyring.unreadable) {
        if (!env.key(name) && !env.isRefused(name))
            env.unreadableKeys.insert(name);
    }
    // When the other sources cover every key the keyring failed to give, its problem is dropped as
    // well.
    if (!env.unreadableKeys.empty())
        env.keyringProblem = keyring.problem;
    return env;
}

} // namespace

Env Env::read(KeyStore& keys, const CancellationToken& token)
{
    return assembled(keys.read(token), keys.envFile());
}

Env Env::load(KeyStore& keys)
{
    Env env = read(keys);
    for (const std::string& name : env.refusedKeys())
        Log::error(refusal(name));
    if (!env.unreadableKeys.empty()) {
        std::vector<std::string> names;
        // Walking KeyStore::names, not the sorted set, puts the names in the log line in the order
        // of that list.
        for (const std::string_view name : KeyStore::names) {
            if (env.unreadableKeys.contains(std::string(name)))
                names.emplace_back(name);
        }
        Log::error(unreadableLine(names, env.keyringProblem));
    }
    return env;
}

Env Env::beforeKeyring(const std::filesystem::path& envFile)
{
    // A made-up reading in which every provider key is unreadable goes through the same layering,
    // so names that the environment or the key file gives drop out of unreadableKeys again.
    KeyStore::Reading notAsked;
    notAsked.unreadable.insert(KeyStore::names.begin(), KeyStore::names.end());
    return assembled(notAsked, envFile);
}

std::string Env::unreadableLine(const std::vector<std::string>& names, const std::string& problem)
{
    std::string line = "Couldn't read ";
    for (std::size_t at = 0; at < names.size(); ++at)
        line += (at == 0 ? "" : ", ") + names[at];
    return line + " from the keyring (" + (problem.empty() ? "locked or not running" : problem) + ")";
}

std::vector<std::string> Env::refusedKeys() const
{
    std::vector<std::string> refused;
    for (const std::string_view name : KeyStore::names) {
        if (isRefused(name))
            refused.emplace_back(name);
    }
    return refused;
}

bool Env::isRefused(std::string_view name) const
{
    const auto found = values.find(std::string(name));
    // Blanks are trimmed first, as in key(): a tab at either end does no harm, but one in the
    // middle refuses the value.
    return found != values.end() && hasControlCharacters(Text::trimmedBlanks(found->second));
}

std::string Env::refusal(std::string_view name)
{
    return std::string(name) + " holds a line break or another control character, so it isn't used: save the key again";
}

bool Env::isUnreadable(std::string_view name) const
{
    return unreadableKeys.contains(std::string(name)) && !key(name);
}

std::optional<std::string> Env::key(std::initializer_list<std::string_view> names) const
{
    // The names are tried in the order given. A blank or refused value passes on to the next name
    // instead of ending the search.
    for (const std::string_view name : names) {
        const auto found = values.find(std::string(name));
        if (found == values.end())
            continue;
        const std::string_view value = Text::trimmedBlanks(found->second);
        if (!value.empty() && !hasControlCharacters(value))
            return std::string(value);
    }
    return std::nullopt;
}

} // namespace tamblor
