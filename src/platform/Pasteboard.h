#pragma once

#include "support/Task.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// One item on the clipboard: every type it offers (a MIME type such as "text/plain",
// "image/png", "text/uri-list") with that type's bytes.
using PasteboardItem = std::map<std::string, std::string>;

// Everything on the clipboard at one moment.
//
// File copies are listed as one item per file, each holding that file's "text/uri-list" line;
// writing several such items puts back one clipboard entry that lists all of them.
struct PasteboardContents {
    // The types on offer, in the owner's order (without X11's own targets such as TARGETS).
    std::vector<std::string> types;
    // The plain text, when there is any.
    std::optional<std::string> string;
    // The file:// URLs on the clipboard, in order.
    std::vector<std::string> fileUrls;
    // The items with every type whose data could be read.
    std::vector<PasteboardItem> items;

    bool operator==(const PasteboardContents&) const = default;
};

// The general clipboard. Main thread only.
//
// changeCount() moves on every change: another application taking the clipboard, and each of
// our own writes, synchronously, before the write returns, so that the count read right after
// a write is the write's own count.
//
// Reading asks the program that owns the clipboard, which may be slow or hung: read() never
// makes the main thread wait for it. It gives up after readLimit in all, and then gives none:
// nothing of that clipboard can be collected or put back.
class Pasteboard {
public:
    static constexpr std::chrono::seconds readLimit{2};

    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() const = 0;
    // Everything on the clipboard; resumes on the main thread.
    virtual Task<std::optional<PasteboardContents>> read() = 0;

    virtual void clear() = 0;
    // Replaces the contents with `items`, all at once.
    virtual void writeItems(const std::vector<PasteboardItem>& items) = 0;
    // Replaces the contents with one plain-text item.
    void setString(const std::string& text) { writeItems({PasteboardItem{{std::string(plainTextType), text}}}); }

    static constexpr const char* plainTextType = "text/plain;charset=utf-8";
    static constexpr const char* uriListType = "text/uri-list";
};

} // namespace tamblor
