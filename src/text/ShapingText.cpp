/*
 * Walks UTF-8 text code point by code point and keeps compiled patterns for the phrase matchers.
 * codePoints, split and hasLetterOrNumber share one decoding loop, so byte offsets and the
 * handling of invalid input agree between them. cachedRegex is separate and holds the only lasting
 * state, one map per thread, which needs no lock.
 */
#include "text/ShapingText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace tamblor::ShapingText {
namespace {

// Calls visit(codePoint, begin, end) for every code point, with its byte range.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t begin = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        // U8_NEXT reports ill-formed input as a negative value, having already moved offset on, so
        // the loop always ends.
        if (c < 0) {
            c = 0xFFFD;
        }
        visit(static_cast<char32_t>(c), static_cast<std::size_t>(begin), static_cast<std::size_t>(offset));
    }
}

} // namespace

std::vector<CodePoint> codePoints(std::string_view text)
{
    std::vector<CodePoint> result;
    // A code point takes at least one byte, so the byte count is enough room and the vector never
    // reallocates.
    result.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t end) { result.push_back({c, begin, end}); });
    return result;
}

std::vector<std::string> split(std::string_view text, const std::function<bool(char32_t)>& isSeparator)
{
    std::vector<std::string> pieces;
    std::size_t pieceBegin = 0;
    bool inPiece = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t) {
        if (isSeparator(c)) {
            // A piece is closed only if one is open, so a run of separators adds nothing: "a--b"
            // cut at hyphens gives "a" and "b".
            if (inPiece) {
                pieces.emplace_back(text.substr(pieceBegin, begin - pieceBegin));
                inPiece = false;
            }
        } else if (!inPiece) {
            pieceBegin = begin;
            inPiece = true;
        }
    });
    // A text that doesn't end in a separator leaves its last piece open.
    if (inPiece) {
        pieces.emplace_back(text.substr(pieceBegin));
    }
    return pieces;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isLetterOrNumber(char32_t c)
{
    return Text::isLetter(c) || Text::isDigit(c);
}

bool hasLetterOrNumber(std::string_view text)
{
    bool found = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { found = found || isLetterOrNumber(c); });
    return found;
}

const Regex* cachedRegex(const std::string& pattern, unsigned options)
{
    // Dictionaries and phrase lists are small and change rarely; the cache is cleared when full.
    constexpr std::size_t capacity = 1024;
    thread_local std::map<std::pair<std::string, unsigned>, std::unique_ptr<Regex>> cache;
    // The options are part of the key, because the same pattern compiled with other options is a
    // different expression.
    auto key = std::make_pair(pattern, options);
    if (const auto it = cache.find(key); it != cache.end()) {
        return it->second.get();
    }
    if (cache.size() >= capacity) {
        cache.clear();
    }
    std::unique_ptr<Regex> regex;
    try {
        regex = std::make_unique<Regex>(pattern, options);
    } catch (const RegexError&) {
        // Left out silently: the caller skips a phrase whose pattern does not compile.
    }
    // A failed pattern is stored as a null entry, so later calls return nullptr without compiling
    // it again until the cache is cleared.
    return cache.emplace(std::move(key), std::move(regex)).first->second.get();
}

} // namespace tamblor::ShapingText
