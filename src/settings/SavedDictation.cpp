/*
 * Converts the saved dictations to JSON text and back, keeping their order. The two functions
 * share their key names, so a key changed in one must change in the other. Decoding is all or
 * nothing: one entry that throws loses the whole list, as the entries are gathered in a local
 * vector.
 */
#include "settings/SavedDictation.h"

#include "settings/IsoDate.h"
#include "support/Json.h"

#include <nlohmann/json.hpp>

namespace tamblor {

std::string SavedDictation::encodeList(const std::vector<SavedDictation>& entries)
{
    auto list = nlohmann::json::array();
    for (const SavedDictation& entry : entries) {
        nlohmann::json item = {
            {"id", entry.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
            {"date", IsoDate::format(entry.date)},
            {"text", entry.text},
            {"app", entry.app},
            {"appID", entry.appID},
        };
        // The key is left out when there is no original text, rather than written as null.
        if (entry.original)
            item["original"] = *entry.original;
        list.push_back(std::move(item));
    }
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw and
    // the list could not be saved.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<SavedDictation> SavedDictation::decodeList(std::string_view json)
{
    const auto document = parseJson(json);
    std::vector<SavedDictation> entries;
    for (const JsonReader& item : JsonReader(document).elements()) {
        SavedDictation entry;
        const JsonReader dateValue = item.at("date");
        const auto date = IsoDate::parse(dateValue.string());
        if (!date)
            throw JsonTypeError(dateValue.path(), "an ISO-8601 date");
        entry.date = *date;
        // Without an id the entry keeps the random one from its member initialiser, so it differs
        // at each decoding until saved.
        if (const auto id = item.optional<std::string>("id")) {
            const QUuid parsed = QUuid::fromString(QString::fromStdString(*id));
            if (parsed.isNull())
                throw JsonTypeError(item.path() + ".id", "a UUID");
            entry.id = parsed;
        }
        item.read("text", entry.text);
        item.read("app", entry.app);
        item.read("appID", entry.appID);
        entry.original = item.optional<std::string>("original");
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace tamblor
