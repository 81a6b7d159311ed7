#pragma once

#include "support/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor {

// Errors of the typed JSON reader. Paths name a value by the keys from the top joined with "."
// and list positions in brackets ("cleanup.sendCommands[2]"); the document itself has the empty path.
class JsonError : public Error {
public:
    using Error::Error;
};

// The text is not JSON (also an empty text). detail() is the parser's own description.
class JsonSyntaxError final : public JsonError {
public:
    explicit JsonSyntaxError(std::string detail);
    const std::string& detail() const { return m_detail; }

private:
    std::string m_detail;
};

// A value is present but of another kind than the reader asked for.
class JsonTypeError final : public JsonError {
public:
    JsonTypeError(std::string path, std::string expected);
    const std::string& path() const { return m_path; }
    const std::string& expected() const { return m_expected; }

private:
    std::string m_path;
    std::string m_expected;
};

// A required value is absent, or null where null is not allowed (inside a list of texts, say).
class JsonMissingError final : public JsonError {
public:
    JsonMissingError(std::string path, bool wasNull);
    const std::string& path() const { return m_path; }
    bool wasNull() const { return m_wasNull; }

private:
    std::string m_path;
    bool m_wasNull;
};

// Parses JSON text. When an object holds the same key twice, the FIRST occurrence is kept (the
// settings patcher edits the first one too, so reader and patcher agree). Member order is kept.
// Throws JsonSyntaxError.
nlohmann::ordered_json parseJson(std::string_view text);

// How a reader treats a member whose value is JSON null.
enum class Nulls {
    AsAbsent, // null is the same as a missing member
    AsError, // null raises JsonMissingError
};

// A typed view of one value inside a parsed document, which must outlive it. Every accessor
// checks the kind and throws JsonTypeError with this value's path when it differs.
//
//     const auto doc = parseJson(text);
//     JsonReader root(doc);
//     root.read("threads", config.threads);           // keeps the default when absent or null
//     for (const JsonReader& item : root.at("items").elements()) ...
class JsonReader final {
public:
    explicit JsonReader(const nlohmann::ordered_json& value, std::string path = {});

    const nlohmann::ordered_json& json() const { return *m_value; }
    const std::string& path() const { return m_path; }
    bool isNull() const { return m_value->is_null(); }

    // Typed values. integer() takes whole numbers only (1.0 counts, 1.5 does not); number() any number.
    std::string string() const;
    bool boolean() const;
    std::int64_t integer() const;
    double number() const;
    std::vector<std::string> strings() const; // a list of texts; a null element is JsonMissingError
    std::map<std::string, std::string> stringMap() const; // an object of texts

    template <typename T>
    T as() const;

    // Objects. This value must be an object (else JsonTypeError).
    // The member, or nullopt when absent (or null, with Nulls::AsAbsent).
    std::optional<JsonReader> member(std::string_view key, Nulls nulls = Nulls::AsAbsent) const;
    // The member; JsonMissingError when absent or null.
    JsonReader at(std::string_view key) const;
    // Every member in document order.
    std::vector<std::pair<std::string, JsonReader>> members() const;

    // Lists. This value must be an array.
    std::vector<JsonReader> elements() const;

    // Reads the member into target when it is present and not null; leaves target alone otherwise.
    template <typename T>
    void read(std::string_view key, T& target) const
    {
        if (const auto value = member(key))
            target = value->as<T>();
    }
    // The member's value, or nullopt when absent or null.
    template <typename T>
    std::optional<T> optional(std::string_view key) const
    {
        if (const auto value = member(key))
            return value->as<T>();
        return std::nullopt;
    }

    // Throws JsonTypeError for this value, naming the expected kind.
    [[noreturn]] void wrongType(std::string expected) const;

private:
    void requireObject() const;
    std::string childPath(std::string_view key) const;

    const nlohmann::ordered_json* m_value;
    std::string m_path;
};

template <>
inline std::string JsonReader::as<std::string>() const
{
    return string();
}
template <>
inline bool JsonReader::as<bool>() const
{
    return boolean();
}
template <>
inline std::int64_t JsonReader::as<std::int64_t>() const
{
    return integer();
}
template <>
inline double JsonReader::as<double>() const
{
    return number();
}
template <>
inline std::vector<std::string> JsonReader::as<std::vector<std::string>>() const
{
    return strings();
}
template <>
inline std::map<std::string, std::string> JsonReader::as<std::map<std::string, std::string>>() const
{
    return stringMap();
}

} // namespace tamblor
