/*
 * Turns the inbox's entries into the JSON text of inbox.json and back. Reading goes through a
 * parsed document, and a wrong type or value throws with its path, so a list is decoded whole or
 * not at all. Writing appends straight to one string, with the nesting depth passed along by hand.
 * The two directions share no table of fields: a new field needs a line in the decoder and one in
 * the matching write function.
 */
#include "notes/InboxEntry.h"

#include "settings/IsoDate.h"
#include "support/Json.h"
#include "support/Text.h"

#include <fmt/format.h>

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
    // Qt gives a null id for malformed text, so that is the test for failure; a UUID of all zeros
    // is refused as well.
    if (id.isNull())
        throw JsonTypeError(value.path(), "a UUID");
    return id;
}

// Fields read with at() are required in an output. Only parentID and instruction may be missing,
// which matches what writeOutput() leaves out.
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

// Only the date is required. The other fields keep the defaults of a new InboxEntry when their key
// is missing.
InboxEntry decodeEntry(const JsonReader& item)
{
    InboxEntry entry;
    entry.date = dateOf(item.at("date"));
    if (const auto id = item.member("id"))
        entry.id = uuidOf(*id);
    item.read("app", entry.app);
    item.read("text", entry.text);
    item.read("pinned", entry.pinned);
    // Without a "kind" the pin decides, so "pinned" has to be read before this. A "kind" in the
    // file overrides it: an unpinned entry marked "note" stays a note.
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

// inbox.json is written at every change of the inbox, on the main thread, and can reach megabytes:
// a direct writer, about ten times faster than building a JSON document first. Its output is the
// two-space pretty form; invalid UTF-8 becomes U+FFFD.
class PrettyWriter final {
public:
    explicit PrettyWriter(std::size_t sizeHint) { m_out.reserve(sizeHint); }

    // The first member of an object follows its brace without a comma, which m_first tells name().
    void openObject(int depth)
    {
        indent(depth);
        m_out += "{";
        m_first = true;
    }
    // m_first isn't restored here. The closed object has written members, so it is false, and the
    // next member of the outer object rightly gets its comma. An object without members would
    // break this.
    void closeObject(int depth)
    {
        m_out += '\n';
        indent(depth);
        m_out += '}';
    }
    void member(int depth, std::string_view key, std::string_view value)
    {
        name(depth, key);
        string(value);
    }
    void flag(int depth, std::string_view key, bool value)
    {
        name(depth, key);
        m_out += value ? "true" : "false";
    }
    // The comma goes before a member, not after it, so optional members can be left out without a
    // stray comma at the end.
    void name(int depth, std::string_view key)
    {
        m_out += m_first ? "\n" : ",\n";
        m_first = false;
        indent(depth);
        string(key);
        m_out += ": ";
    }
    void raw(std::string_view text) { m_out += text; }
    // Two spaces for each level: depth 2 gives four.
    void indent(int depth) { m_out.append(static_cast<std::size_t>(depth) * 2, ' '); }
    // Moves the text out, so this is the writer's last call.
    std::string take() { return std::move(m_out); }

private:
    void string(std::string_view text)
    {
        m_out += '"';
        std::size_t at = 0;
        while (at < text.size()) {
            // Finds the longest run that needs no escape and copies it in one go, which is where
            // the speed comes from; quotes, backslashes, control characters and bytes from 0x80 up
            // end it.
            std::size_t plain = at;
            while (plain < text.size()) {
                const auto c = static_cast<unsigned char>(text[plain]);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                    break;
                ++plain;
            }
            m_out.append(text.substr(at, plain - at));
            at = plain;
            if (at == text.size())
                break;
            const auto c = static_cast<unsigned char>(text[at]);
            // Valid characters beyond ASCII are copied as they are, not escaped. The position
            // moves on by the decoded length for invalid bytes too, so that length must be at
            // least 1 or the loop wouldn't end.
            if (c >= 0x80) {
                const Text::CodePoint point = Text::decode(text, at);
                if (point.valid)
                    m_out.append(text.substr(at, point.length));
                else
                    m_out += "\uFFFD";
                at += point.length;
                continue;
            }
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            default:
                m_out += fmt::format("\\u{:04x}", c);
            }
            ++at;
        }
        m_out += '"';
    }

    std::string m_out;
    bool m_first = true;
};

void writeOutput(PrettyWriter& writer, const NoteOutput& output)
{
    // The depth of the members. An output sits in the array of an entry whose members are at depth
    // 2, so its braces are at 3 (six spaces) and its members at 4 (eight).
    constexpr int depth = 4;
    writer.openObject(depth - 1);
    writer.member(depth, "id", uuidText(output.id));
    writer.member(depth, "actionKey", output.actionKey);
    writer.member(depth, "label", output.label);
    writer.member(depth, "text", output.text);
    writer.member(depth, "date", IsoDate::format(output.date));
    writer.member(depth, "model", output.model);
    if (output.parentID)
        writer.member(depth, "parentID", uuidText(*output.parentID));
    if (output.instruction)
        writer.member(depth, "instruction", *output.instruction);
    writer.closeObject(depth - 1);
}

void writeEntry(PrettyWriter& writer, const InboxEntry& entry)
{
    constexpr int depth = 2;
    writer.openObject(depth - 1);
    writer.member(depth, "id", uuidText(entry.id));
    writer.member(depth, "date", IsoDate::format(entry.date));
    writer.member(depth, "app", entry.app);
    writer.member(depth, "text", entry.text);
    writer.flag(depth, "pinned", entry.pinned);
    writer.member(depth, "kind", std::string_view(entry.kind == InboxEntry::Kind::note ? "note" : "caught"));
    if (entry.title)
        writer.member(depth, "title", *entry.title);
    writer.member(depth, "language", entry.language);
    writer.name(depth, "outputs");
    if (entry.outputs.empty()) {
        writer.raw("[]");
    } else {
        writer.raw("[\n");
        for (std::size_t i = 0; i < entry.outputs.size(); ++i) {
            writeOutput(writer, entry.outputs[i]);
            // closeObject() writes no line end, so the separator does, with a comma except after
            // the last output.
            writer.raw(i + 1 < entry.outputs.size() ? ",\n" : "\n");
        }
        // Puts the closing bracket under the "outputs" key.
        writer.indent(depth);
        writer.raw("]");
    }
    writer.flag(depth, "outputsOutdated", entry.outputsOutdated);
    writer.closeObject(depth - 1);
}

// A guess at the size, to spare the writer repeated growth. The 400 bytes stand for keys, ids,
// dates and indents, the sixteenth for escapes: an entry with 1,200 bytes of text and nothing else
// gives 1,600 + 100 = 1,700. Too small a guess costs only time, as the string still grows.
std::size_t textSize(const std::vector<InboxEntry>& entries)
{
    std::size_t size = 0;
    for (const InboxEntry& entry : entries) {
        size += 400 + entry.text.size() + entry.app.size() + entry.title.value_or("").size();
        for (const NoteOutput& output : entry.outputs)
            size += 400 + output.text.size() + output.label.size() + output.instruction.value_or("").size();
    }
    return size + size / 16;
}

} // namespace

std::string InboxEntry::encodeList(const std::vector<InboxEntry>& entries)
{
    // The loop below would put the brackets of an empty list on two lines.
    if (entries.empty())
        return "[]\n";
    PrettyWriter writer(textSize(entries));
    writer.raw("[\n");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        writeEntry(writer, entries[i]);
        writer.raw(i + 1 < entries.size() ? ",\n" : "\n");
    }
    writer.raw("]\n");
    return writer.take();
}

std::vector<InboxEntry> InboxEntry::decodeList(std::string_view json)
{
    const auto document = parseJson(json);
    std::vector<InboxEntry> entries;
    // The file's order is kept. One bad entry throws out of the loop, and the entries decoded
    // before it are dropped with it.
    for (const JsonReader& item : JsonReader(document).elements())
        entries.push_back(decodeEntry(item));
    return entries;
}

} // namespace tamblor
