// dictionary.json: decoding and encoding of the personal dictionary.
#include "text/PersonalDictionary.h"

#include "support/Files.h"
#include "support/Json.h"

#include <nlohmann/json.hpp>

namespace tamblor {
namespace {

using OrderedJson = nlohmann::ordered_json;

// A missing or null member gives empty text; any other non-string fails the read.
std::string optionalText(const JsonReader& object, std::string_view key)
{
    return object.optional<std::string>(key).value_or(std::string());
}

// When root.member finds nothing the vector stays empty, so a document without this section still
// decodes. Elements keep their order. An exception from read is not caught here: one bad entry
// fails the whole decode, not just that entry.
template <typename Item, typename Read>
std::vector<Item> readObjects(const JsonReader& root, std::string_view key, Read read)
{
    std::vector<Item> items;
    if (const auto list = root.member(key)) {
        for (const JsonReader& element : list->elements()) {
            items.push_back(read(element));
        }
    }
    return items;
}

} // namespace

PersonalDictionary PersonalDictionary::decode(std::string_view json)
{
    try {
        const OrderedJson document = parseJson(json);
        const JsonReader root(document);
        PersonalDictionary dictionary;
        root.read("words", dictionary.words);
        // Ids are not stored in the JSON. Every decode creates fresh UUIDs, so an id held from an
        // earlier load does not find the same rule after a reload.
        dictionary.replacements = readObjects<Replacement>(root, "replacements", [](const JsonReader& object) {
            return Replacement{QUuid::createUuid(), optionalText(object, "say"), optionalText(object, "write")};
        });
        dictionary.snippets = readObjects<Snippet>(root, "snippets", [](const JsonReader& object) {
            return Snippet{QUuid::createUuid(), optionalText(object, "name"), optionalText(object, "text")};
        });
        return dictionary;
    } catch (const JsonError& error) {
        // Translated because load() catches DecodeError; it then logs the description and goes on
        // with an empty dictionary.
        throw DecodeError(error.description());
    }
}

std::string PersonalDictionary::encoded() const
{
    // ordered_json keeps members in insertion order, so the output order is the order of the
    // statements below.
    OrderedJson root = OrderedJson::object();
    // Each array is created before its loop, so an empty list is written as [] rather than being
    // left out.
    root["words"] = OrderedJson::array();
    for (const auto& word : words) {
        root["words"].push_back(word);
    }
    root["replacements"] = OrderedJson::array();
    for (const auto& rule : replacements) {
        OrderedJson object = OrderedJson::object();
        object["say"] = rule.say;
        object["write"] = rule.write;
        root["replacements"].push_back(std::move(object));
    }
    root["snippets"] = OrderedJson::array();
    for (const auto& snippet : snippets) {
        OrderedJson object = OrderedJson::object();
        object["name"] = snippet.name;
        object["text"] = snippet.text;
        root["snippets"].push_back(std::move(object));
    }
    try {
        return root.dump(2) + "\n";
    } catch (const OrderedJson::exception& error) {
        // Only text that is not valid UTF-8 gets here.
        throw Error(std::string("dictionary.json could not be encoded: ") + error.what());
    }
}

void PersonalDictionary::save(const std::filesystem::path& path) const
{
    // The argument is evaluated before the call, so a dictionary that can't be encoded throws
    // before anything is written.
    Files::writeAtomically(path, encoded());
}

} // namespace tamblor
