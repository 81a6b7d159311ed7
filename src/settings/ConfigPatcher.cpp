#include "settings/ConfigPatcher.h"

#include "settings/Config.h"
#include "settings/Paths.h"
#include "support/Files.h"

#include <fmt/format.h>

#include <cmath>

namespace tamblor {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void invalid(std::string message)
{
    throw ConfigPatcher::PatchError(std::move(message));
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The run of spaces and tabs that starts the line holding pos.
std::string lineIndent(std::size_t pos, std::string_view bytes)
{
    std::size_t start = pos;
    while (start > 0 && bytes[start - 1] != '\n')
        --start;
    std::size_t end = start;
    while (end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '\t'))
        ++end;
    return std::string(bytes.substr(start, end - start));
}

// The indentation for a new member of the object at nesting level depth: the first member's own
// indentation when it starts its line, else two spaces per level.
std::string indentation(const ConfigPatcher::Scanner::Object& object, std::string_view bytes, std::size_t depth)
{
    if (!object.members.empty()) {
        const std::size_t end = object.members.front().keyStart;
        std::size_t start = end;
        while (start > 0 && (bytes[start - 1] == ' ' || bytes[start - 1] == '\t'))
            --start;
        if (start == 0 || bytes[start - 1] == '\n')
            return std::string(bytes.substr(start, end - start));
    }
    return std::string(2 * depth, ' ');
}

// nlohmann writes NaN and infinities as null, which would quietly reset the setting to its
// default on the next load; refuse them instead.
void requireFiniteNumbers(const Json& value)
{
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        invalid(fmt::format("config.json: can't write the number {}", value.get<double>()));
    if (value.is_structured()) {
        for (const Json& element : value)
            requireFiniteNumbers(element);
    }
}

// Lists and objects pretty-printed with two spaces and sorted keys, scalars as one fragment; every
// line after the first moved right by indent. Throws the writer's error (invalid UTF-8, say).
std::string jsonLiteral(const Json& value, const std::string& indent)
{
    requireFiniteNumbers(value);
    if (!value.is_structured())
        return value.dump(-1, ' ', false);
    // nlohmann::json keeps its keys sorted; its pretty form writes "key": value with no space before ':'.
    const std::string pretty = nlohmann::json(value).dump(2, ' ', false);
    std::string out;
    out.reserve(pretty.size());
    for (const char c : pretty) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

} // namespace

void ConfigPatcher::Scanner::skipWhitespace()
{
    while (m_index < m_bytes.size() && isWhitespace(m_bytes[m_index]))
        ++m_index;
}

void ConfigPatcher::Scanner::expect(char c)
{
    skipWhitespace();
    if (m_index < m_bytes.size() && m_bytes[m_index] == c) {
        ++m_index;
        return;
    }
    invalid(fmt::format("config.json: expected '{}' at byte {}", c, m_index));
}

std::string ConfigPatcher::Scanner::string()
{
    skipWhitespace();
    if (m_index >= m_bytes.size() || m_bytes[m_index] != '"')
        invalid(fmt::format("config.json: expected a string at byte {}", m_index));
    const std::size_t start = m_index;
    std::size_t pos = m_index + 1;
    for (;;) {
        if (pos >= m_bytes.size())
            invalid("config.json: unterminated string");
        if (m_bytes[pos] == '\\') {
            pos += 2;
            continue;
        }
        if (m_bytes[pos] == '"')
            break;
        ++pos;
    }
    m_index = pos + 1;
    const Json decoded = Json::parse(m_bytes.substr(start, m_index - start), nullptr, false);
    return decoded.is_string() ? decoded.get<std::string>() : std::string();
}

std::pair<std::size_t, std::size_t> ConfigPatcher::Scanner::value()
{
    skipWhitespace();
    const std::size_t start = m_index;
    if (start >= m_bytes.size())
        invalid(fmt::format("config.json: expected a value at byte {}", start));
    const char first = m_bytes[start];
    if (first == '"') {
        (void)string();
        return {start, m_index};
    }
    if (first == '{' || first == '[') {
        int depth = 0;
        while (m_index < m_bytes.size()) {
            const char c = m_bytes[m_index];
            if (c == '"') {
                (void)string();
                continue;
            }
            ++m_index;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    break;
            }
        }
        return {start, m_index};
    }
    while (m_index < m_bytes.size()) {
        const char c = m_bytes[m_index];
        if (isWhitespace(c) || c == ',' || c == ']' || c == '}')
            break;
        ++m_index;
    }
    if (m_index == start)
        invalid(fmt::format("config.json: expected a value at byte {}", start));
    return {start, m_index};
}

ConfigPatcher::Scanner::Object ConfigPatcher::Scanner::object()
{
    skipWhitespace();
    Object result;
    result.brace = m_index;
    expect('{');
    skipWhitespace();
    if (m_index < m_bytes.size() && m_bytes[m_index] == '}') {
        ++m_index;
        return result;
    }
    for (;;) {
        skipWhitespace();
        Member member;
        member.keyStart = m_index;
        member.key = string();
        expect(':');
        member.value = value();
        result.members.push_back(std::move(member));
        skipWhitespace();
        if (m_index < m_bytes.size() && m_bytes[m_index] == ',') {
            ++m_index;
            continue;
        }
        break;
    }
    expect('}');
    return result;
}

std::string ConfigPatcher::set(const KeyPath& keyPath, const nlohmann::ordered_json& value, std::string_view text)
{
    if (keyPath.empty())
        return std::string(text);
    std::string bytes(text);
    // Some editors start UTF-8 files with a byte-order mark: it stays, and the object follows it.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    Scanner scanner(bytes, bytes.starts_with(byteOrderMark) ? byteOrderMark.size() : 0);
    scanner.skipWhitespace();
    if (scanner.index() >= bytes.size() || bytes[scanner.index()] != '{')
        invalid("config.json must be a JSON object");

    Scanner::Object current = scanner.object();
    for (std::size_t depth = 0;; ++depth) {
        const std::string& key = keyPath[depth];
        const bool last = depth + 1 == keyPath.size();
        const Scanner::Member* found = nullptr;
        for (const auto& member : current.members) {
            if (member.key == key) {
                found = &member;
                break;
            }
        }

        if (found && last) {
            const std::string literal = jsonLiteral(value, lineIndent(found->keyStart, bytes));
            bytes.replace(found->value.first, found->value.second - found->value.first, literal);
            return bytes;
        }
        if (found) {
            if (bytes[found->value.first] != '{')
                invalid("\"" + key + "\" is not an object");
            Scanner inner(bytes, found->value.first);
            current = inner.object();
            continue;
        }

        const std::string indent = indentation(current, bytes, depth + 1);
        std::string literal = jsonLiteral(value, indent);
        for (std::size_t i = keyPath.size() - 1; i > depth; --i)
            literal = "{ " + jsonLiteral(Json(keyPath[i]), "") + ": " + literal + " }";
        const std::string member = jsonLiteral(Json(key), "") + ": " + literal;
        if (!current.members.empty())
            bytes.insert(current.members.back().value.second, ",\n" + indent + member);
        else
            bytes.insert(current.brace + 1, "\n" + indent + member + "\n");
        return bytes;
    }
}

void ConfigPatcher::apply(const std::vector<Patch>& patches)
{
    try {
        (void)Config::load();
    } catch (const std::exception&) {
        // Only here to create the file from the template when it is missing.
    }
    // A settings file kept elsewhere and linked in (dotfile managers do that) stays linked: the
    // new text replaces the file the link points to.
    const std::filesystem::path file = Files::followLinks(Paths::configFile());
    std::string text = Files::read(file);
    for (const Patch& patch : patches)
        text = set(patch.keyPath, patch.value, text);
    Files::writeAtomically(file, text);
}

} // namespace tamblor
