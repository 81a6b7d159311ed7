#include "notes/InboxEntry.h"

#include "settings/IsoDate.h"
#include "support/Json.h"

namespace tamblor {

namespace {

std::chrono::system_clock::time_point dateOf(const JsonReader& value)
{
    const auto date = IsoDate::parse(value.string());
    if (!date)
        throw JsonTypeError(value.path(), "an ISO-8601 date");
    return *date;
}

QUuid uuidOf(const JsonReader& value)
{
    const QUuid id = QUuid::fromString(QString::fromStdString(value.string()));
    if (id.isNull())
        throw JsonTypeError(value.path(), "a UUID");
    return id;
}

NoteOutput decodeOutput(const JsonReader& item)
{
    NoteOutput output;
    output.id = uuidOf(item.at("id"));
    output.actionKey = item.at("actionKey").string();
    output.label = item.at("label").string();
    output.text = item.at("text").string();
    output.date = dateOf(item.at("date"));
    output.model = item.at("model").string();
    if (const auto parent = item.member("parentID"))
        output.parentID = uuidOf(*parent);
    output.instruction = item.optional<std::string>("instruction");
    return output;
}

InboxEntry decodeEntry(const JsonReader& item)
{
    InboxEntry entry;
    entry.date = dateOf(item.at("date"));
    if (const auto id = item.member("id"))
        entry.id = uuidOf(*id);
    item.read("app", entry.app);
    item.read("text", entry.text);
    item.read("pinned", entry.pinned);
    entry.kind = entry.pinned ? InboxEntry::Kind::note : InboxEntry::Kind::caught;
    if (const auto kind = item.member("kind")) {
        const std::string text = kind->string();
        if (text == "note")
            entry.kind = InboxEntry::Kind::note;
        else if (text == "caught")
            entry.kind = InboxEntry::Kind::caught;
        else
            throw JsonTypeError(kind->path(), "\"note\" or \"caught\"");
    }
    entry.title = item.optional<std::string>("title");
    item.read("language", entry.language);
    if (const auto outputs = item.member("outputs")) {
        for (const JsonReader& output : outputs->elements())
            entry.outputs.push_back(decodeOutput(output));
    }
    item.read("outputsOutdated", entry.outputsOutdated);
    return entry;
}

std::string uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

nlohmann::ordered_json encodeOutput(const NoteOutput& output)
{
    nlohmann::ordered_json item = {
        {"id", uuidText(output.id)},
        {"actionKey", output.actionKey},
        {"label", output.label},
        {"text", output.text},
        {"date", IsoDate::format(output.date)},
        {"model", output.model},
    };
    if (output.parentID)
        item["parentID"] = uuidText(*output.parentID);
    if (output.instruction)
        item["instruction"] = *output.instruction;
    return item;
}

nlohmann::ordered_json encodeEntry(const InboxEntry& entry)
{
    nlohmann::ordered_json item = {
        {"id", uuidText(entry.id)},
        {"date", IsoDate::format(entry.date)},
        {"app", entry.app},
        {"text", entry.text},
        {"pinned", entry.pinned},
        {"kind", entry.kind == InboxEntry::Kind::note ? "note" : "caught"},
    };
    if (entry.title)
        item["title"] = *entry.title;
    item["language"] = entry.language;
    auto outputs = nlohmann::ordered_json::array();
    for (const NoteOutput& output : entry.outputs)
        outputs.push_back(encodeOutput(output));
    item["outputs"] = std::move(outputs);
    item["outputsOutdated"] = entry.outputsOutdated;
    return item;
}

} // namespace

std::string InboxEntry::encodeList(const std::vector<InboxEntry>& entries)
{
    auto list = nlohmann::ordered_json::array();
    for (const InboxEntry& entry : entries)
        list.push_back(encodeEntry(entry));
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::vector<InboxEntry> InboxEntry::decodeList(std::string_view json)
{
    const auto document = parseJson(json);
    std::vector<InboxEntry> entries;
    for (const JsonReader& item : JsonReader(document).elements())
        entries.push_back(decodeEntry(item));
    return entries;
}

} // namespace tamblor
