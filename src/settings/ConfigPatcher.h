#pragma once

#include "support/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor {

// Changes single settings inside config.json by editing its text, never by writing the settings
// back from memory: everything a change does not touch stays byte for byte (member order, blank
// lines, spacing, unknown members). Works on any JSON object; positions are UTF-8 byte offsets.
class ConfigPatcher final {
public:
    class PatchError final : public Error {
    public:
        using Error::Error;
    };

    using KeyPath = std::vector<std::string>;
    struct Patch {
        KeyPath keyPath;
        nlohmann::ordered_json value;
    };

    // A cursor over the text that skips values without decoding them.
    class Scanner final {
    public:
        struct Member {
            std::string key; // the name with its escapes decoded
            std::size_t keyStart = 0; // the opening quote of the name
            std::pair<std::size_t, std::size_t> value; // half-open, without surrounding whitespace
        };
        struct Object {
            std::size_t brace = 0;
            std::vector<Member> members;
        };

        explicit Scanner(std::string_view bytes, std::size_t index = 0)
            : m_bytes(bytes)
            , m_index(index)
        {
        }

        std::size_t index() const { return m_index; }

        // Moves past spaces, tabs, line feeds and carriage returns (nothing else).
        void skipWhitespace();
        // The rest skip whitespace first and throw PatchError.
        void expect(char c);
        std::string string();
        std::pair<std::size_t, std::size_t> value();
        Object object();

    private:
        std::string_view m_bytes;
        std::size_t m_index;
    };

    ConfigPatcher() = delete;

    // Applies the patches in order to Paths::configFile() (created from the template first when
    // missing) and writes the file once, atomically, when every patch succeeded. Throws the first
    // failure (PatchError, the JSON writer's error, or FileError); the file is then unchanged.
    static void apply(const std::vector<Patch>& patches);

    // Pure: the text with the value at keyPath replaced, or inserted with any missing parents.
    static std::string set(const KeyPath& keyPath, const nlohmann::ordered_json& value, std::string_view text);
};

} // namespace tamblor
