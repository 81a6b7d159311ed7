/*
 * Parses JSON text into an ordered document and reads typed values out of it. parseJson() feeds
 * the library's parser events to a builder that keeps a stack of open containers, then hands over
 * the finished tree. A JsonReader is a pointer into such a tree plus a path; stepping down to a
 * member or element makes a new reader with a longer path, so a failed check can report where it
 * happened.
 */
#include "support/Json.h"

#include <cmath>
#include <limits>

namespace tamblor {

namespace {

using Json = nlohmann::ordered_json;

// Builds the document like nlohmann's own DOM parser, except that a repeated key inside one
// object is parsed and then dropped, so the first occurrence stays.
class FirstKeyWinsBuilder final {
public:
    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return place(Json(value)); }
    bool string(Json::string_t& value) { return place(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& key)
    {
        // Keys inside a dropped container belong to no object on the stack, so they must not be
        // compared with the members of m_stack.back().
        if (m_skipDepth > 0)
            return true;
        m_skipNext = m_stack.back()->contains(key);
        m_key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return false;
    }

    Json root;
    std::string m_error;

private:
    // Puts a value into the open container (or makes it the root); returns where it went, or
    // nullptr when it was dropped.
    Json* insert(Json value)
    {
        if (m_skipDepth > 0)
            return nullptr;
        // One repeated key drops exactly one value, so the flag is cleared here. When that value
        // is a container, open() takes over with m_skipDepth.
        if (m_skipNext) {
            m_skipNext = false;
            return nullptr;
        }
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& container = *m_stack.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        auto [it, inserted] = container.emplace(m_key, std::move(value));
        return &it.value();
    }

    bool place(Json value)
    {
        insert(std::move(value));
        return true;
    }

    bool open(Json container)
    {
        // For {"a":1,"a":{"b":[2]},"c":3} the second "a" object is dropped and sets the depth to
        // 1, its inner list raises it to 2, and the two closes bring it back to 0, so "c" is
        // stored as usual.
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        Json* where = insert(std::move(container));
        if (!where)
            m_skipDepth = 1;
        else
            m_stack.push_back(where);
        return true;
    }

    bool close()
    {
        if (m_skipDepth > 0)
            --m_skipDepth;
        else
            m_stack.pop_back();
        return true;
    }

    // Open containers, innermost last. The pointers aim into root and stay valid because a parent
    // gets no new value until its open child has been closed and popped.
    std::vector<Json*> m_stack;
    std::string m_key;
    bool m_skipNext = false;
    int m_skipDepth = 0;
};

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string withoutExceptionTag(std::string message)
{
    if (message.starts_with("[json.exception.")) {
        const auto close = message.find("] ");
        if (close != std::string::npos)
            message.erase(0, close + 2);
    }
    return message;
}

std::string quotedPath(std::string_view path)
{
    return "\"" + std::string(path) + "\"";
}

} // namespace

// The base class is built first, so the message copies detail before the member takes it by move;
// the other two constructors rely on the same order.
JsonSyntaxError::JsonSyntaxError(std::string detail)
    : JsonError("not valid JSON: " + detail)
    , m_detail(std::move(detail))
{
}

JsonTypeError::JsonTypeError(std::string path, std::string expected)
    : JsonError("wrong type for " + quotedPath(path) + ": expected " + expected)
    , m_path(std::move(path))
    , m_expected(std::move(expected))
{
}

JsonMissingError::JsonMissingError(std::string path, bool wasNull)
    : JsonError((wasNull ? "null where a value is needed at " : "missing value for ") + quotedPath(path))
    , m_path(std::move(path))
    , m_wasNull(wasNull)
{
}

nlohmann::ordered_json parseJson(std::string_view text)
{
    FirstKeyWinsBuilder builder;
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok)
        throw JsonSyntaxError(withoutExceptionTag(builder.m_error.empty() ? "unreadable JSON" : builder.m_error));
    // The move is needed: root is a member, so returning it plainly would copy the whole tree.
    return std::move(builder.root);
}

JsonReader::JsonReader(const nlohmann::ordered_json& value, std::string path)
    : m_value(&value)
    , m_path(std::move(path))
{
}

void JsonReader::wrongType(std::string expected) const
{
    throw JsonTypeError(m_path, std::move(expected));
}

std::string JsonReader::string() const
{
    if (!m_value->is_string())
        wrongType("a text");
    return m_value->get_ref<const std::string&>();
}

bool JsonReader::boolean() const
{
    if (!m_value->is_boolean())
        wrongType("true or false");
    return m_value->get<bool>();
}

std::int64_t JsonReader::integer() const
{
    // 2^63 is exact as a double, while the largest int64 would round up to it. Hence the upper
    // test is strict and the lower one lets -2^63 itself through.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The library counts unsigned values as integers too, so they are kept out here and get their
    // own range check below; 9223372036854775808 fails that check and ends in wrongType().
    if (m_value->is_number_integer() && !m_value->is_number_unsigned())
        return m_value->get<std::int64_t>();
    if (m_value->is_number_unsigned()) {
        const auto value = m_value->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value);
    } else if (m_value->is_number_float()) {
        const double value = m_value->get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && value >= -limit && value < limit)
            return static_cast<std::int64_t>(value);
    }
    wrongType("a whole number");
}

double JsonReader::number() const
{
    if (!m_value->is_number())
        wrongType("a number");
    return m_value->get<double>();
}

std::vector<std::string> JsonReader::strings() const
{
    std::vector<std::string> result;
    for (const JsonReader& element : elements()) {
        // Tested before string(), which would report a null as a wrong type rather than a missing
        // value.
        if (element.isNull())
            throw JsonMissingError(element.path(), true);
        result.push_back(element.string());
    }
    return result;
}

std::map<std::string, std::string> JsonReader::stringMap() const
{
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : members()) {
        if (value.isNull())
            throw JsonMissingError(value.path(), true);
        result.emplace(key, value.string());
    }
    return result;
}

void JsonReader::requireObject() const
{
    if (!m_value->is_object())
        wrongType("an object");
}

std::string JsonReader::childPath(std::string_view key) const
{
    if (m_path.empty())
        return std::string(key);
    return m_path + "." + std::string(key);
}

std::optional<JsonReader> JsonReader::member(std::string_view key, Nulls nulls) const
{
    requireObject();
    const auto it = m_value->find(key);
    if (it == m_value->end())
        return std::nullopt;
    if (it->is_null()) {
        if (nulls == Nulls::AsError)
            throw JsonMissingError(childPath(key), true);
        return std::nullopt;
    }
    return JsonReader(*it, childPath(key));
}

JsonReader JsonReader::at(std::string_view key) const
{
    requireObject();
    const auto it = m_value->find(key);
    // The throw is reached only for an absent or null member, so an entry that was found must be
    // null, and that picks the error's wording.
    if (it == m_value->end() || it->is_null())
        throw JsonMissingError(childPath(key), it != m_value->end());
    return JsonReader(*it, childPath(key));
}

// Null members are included, unlike in member(), so callers such as stringMap() check isNull()
// themselves.
std::vector<std::pair<std::string, JsonReader>> JsonReader::members() const
{
    requireObject();
    std::vector<std::pair<std::string, JsonReader>> result;
    for (auto it = m_value->begin(); it != m_value->end(); ++it)
        result.emplace_back(it.key(), JsonReader(it.value(), childPath(it.key())));
    return result;
}

std::vector<JsonReader> JsonReader::elements() const
{
    if (!m_value->is_array())
        wrongType("a list");
    std::vector<JsonReader> result;
    result.reserve(m_value->size());
    // The position joins the list's path without a dot: the third element of "items" is
    // "items[2]", and that of a top-level list is "[2]".
    for (std::size_t i = 0; i < m_value->size(); ++i)
        result.emplace_back((*m_value)[i], m_path + "[" + std::to_string(i) + "]");
    return result;
}

} // namespace tamblor
