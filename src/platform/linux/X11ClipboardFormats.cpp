/*
 * Turns the targets an X clipboard owner offers, and the bytes read for them, into pasteboard
 * contents. wanted() picks what to read, decode() brings a reply to UTF-8, and contents()
 * assembles the formats, splitting file lists with uriLines(). They share no mutable state; the
 * caller does the reading between the steps.
 */
#include "platform/linux/X11ClipboardFormats.h"

#include <algorithm>
#include <array>

namespace tamblor::X11ClipboardFormats {
namespace {

constexpr std::string_view plainText = "text/plain";
// X's text targets and a plain MIME text target, best first.
constexpr std::array<std::string_view, 4> textTargets = {"UTF8_STRING", "text/plain", "STRING", "TEXT"};

bool isTextTarget(std::string_view target)
{
    return std::find(textTargets.begin(), textTargets.end(), target) != textTargets.end();
}

// Null when the type isn't listed, a pointer to an empty optional when it is listed without data,
// so callers test both. The pointer is into formats and lasts no longer than its elements.
const std::optional<std::string>* dataOf(const std::vector<Format>& formats, std::string_view type)
{
    const auto it = std::find_if(formats.begin(), formats.end(), [&](const Format& f) { return f.type == type; });
    return it == formats.end() ? nullptr : &it->data;
}

} // namespace

// Goes by spelling alone: SAVE_TARGETS matches, while image/png fails on its lower case and slash.
// UTF8_STRING and STRING match too, so wanted() has to test for text targets first.
bool isSelectionTarget(std::string_view target)
{
    return !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::vector<Wanted> wanted(const std::vector<std::string>& targets)
{
    std::vector<Wanted> result;
    bool textListed = false;
    for (const std::string& target : targets) {
        if (isTextTarget(target)) {
            if (!textListed) {
                // The current target is itself in both lists, so the search can't fail and best is
                // safe to dereference. Offered STRING, text/html, UTF8_STRING, the text entry
                // comes first but reads UTF8_STRING.
                const auto best = std::find_if(textTargets.begin(), textTargets.end(),
                    [&](std::string_view t) { return std::find(targets.begin(), targets.end(), t) != targets.end(); });
                result.push_back({std::string(plainText), std::string(*best)});
                textListed = true;
            }
            continue;
        }
        if (isSelectionTarget(target)) {
            continue;
        }
        const bool listed
            = std::any_of(result.begin(), result.end(), [&](const Wanted& w) { return w.type == target; });
        if (!listed) {
            result.push_back({target, target});
        }
    }
    return result;
}

std::string decode(std::string_view propertyType, std::string data)
{
    if (propertyType != "STRING") {
        return data;
    }
    std::string utf8;
    utf8.reserve(data.size());
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // A Latin-1 byte equals its code point, so two UTF-8 bytes are enough: 0xE9 becomes
            // 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

PasteboardContents contents(const std::vector<Format>& formats, std::size_t maxSize)
{
    PasteboardContents result;
    for (const Format& format : formats) {
        // Formats without usable data are still listed as types, though they add nothing to the
        // items.
        result.types.push_back(format.type);
    }
    if (const auto* list = dataOf(formats, Pasteboard::uriListType); list && *list) {
        for (std::string& url : uriLines(**list)) {
            if (url.starts_with("file://")) {
                result.fileUrls.push_back(std::move(url));
            }
        }
    }
    for (const std::string_view type : {std::string_view(Pasteboard::plainTextType), plainText}) {
        // Empty text that was read counts as found; only missing data falls through to the next
        // type.
        if (const auto* text = dataOf(formats, type); text && *text) {
            result.string = **text;
            break;
        }
    }
    if (!result.fileUrls.empty()) {
        // A file copy lists one item per file.
        for (const std::string& url : result.fileUrls) {
            result.items.push_back({{Pasteboard::uriListType, url + "\r\n"}});
        }
        // Other formats stay out of the items of a file copy, but remain in types and string.
        return result;
    }
    PasteboardItem item;
    for (const Format& format : formats) {
        if (format.data && !format.data->empty() && format.data->size() <= maxSize) {
            item.emplace(format.type, *format.data);
        }
    }
    if (!item.empty()) {
        result.items.push_back(std::move(item));
    }
    return result;
}

std::vector<std::string> uriLines(std::string_view list)
{
    std::vector<std::string> lines;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        // On a last line without a line end, end is npos and substr takes the rest. "a\r\n#x\nb"
        // gives "a" and "b".
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() != '#') {
            lines.emplace_back(line);
        }
    }
    return lines;
}

} // namespace tamblor::X11ClipboardFormats
