#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

class QColor;
class QImage;
class QPainter;
class QRectF;

namespace tamblor {

// Named symbols drawn from the lucide icons built into the program: resources/icons/icons.txt
// maps each symbol name the program shows ("mic.fill") to a lucide file ("mic"). A name missing
// from the list is drawn as the fallback symbol and logged once. Icons are stroked outlines,
// tinted with any colour. Main thread only.
class Icons final {
public:
    static constexpr const char* fallbackSymbol = "questionmark.circle";

    // The list built into the program.
    static Icons& builtIn();
    // A list in the format of icons.txt: "symbol.name lucide-file" per line, "#" comments.
    explicit Icons(std::string_view list);

    static std::map<std::string, std::string> parse(std::string_view list);

    bool has(const std::string& symbol) const { return m_files.count(symbol) > 0; }
    // Symbol name → lucide file, for every listed symbol.
    const std::map<std::string, std::string>& files() const { return m_files; }
    // The lucide file drawn for a symbol (the fallback's for an unmapped name).
    std::string fileFor(const std::string& symbol);
    // Draws the symbol into `rect` in `color` (its alpha included), with strokes `weight` times
    // the usual width (1 regular, larger for bold and heavy symbols).
    void draw(QPainter& painter, const std::string& symbol, const QRectF& rect, const QColor& color, double weight = 1);

private:
    // The icon in an opaque colour (0xRRGGBB), rendered once per file, size, weight and colour.
    const QImage& rendered(const std::string& file, int pixels, double weight, unsigned rgb);

    std::map<std::string, std::string> m_files;
    std::set<std::string> m_reported;
    std::unordered_map<std::string, QImage> m_cache;
};

} // namespace tamblor
