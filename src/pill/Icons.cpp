/*
 * Turns a symbol name into a tinted picture in three steps: parse() builds the name-to-file map,
 * fileFor() picks a file from it, and rendered() rasterises that file's SVG at the needed pixel
 * size. Finished images stay in a cache that nothing here empties, so repeated draws skip the SVG
 * work. draw() ties the steps together and leaves transparency to the painter.
 */
#include "pill/Icons.h"

#include "settings/Log.h"
#include "support/MainThread.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <fmt/format.h>

#include <cmath>

// The resource compiled from the icon list (cmake/TamblorIcons.cmake) sits in a static library:
// reference it so the linker keeps it.
static void initIconResource()
{
    // The macro must be used outside any namespace, which is why this function sits at global
    // scope.
    Q_INIT_RESOURCE(tamblor_icons);
}

namespace tamblor {

namespace {

QByteArray resource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

Icons& Icons::builtIn()
{
    static Icons icons = [] {
        // Must run before the list is read, or the resource path may not exist yet and the list
        // would come out empty.
        initIconResource();
        return Icons(resource(":/icons/icons.txt").toStdString());
    }();
    return icons;
}

Icons::Icons(std::string_view list)
    : m_files(parse(list))
{
}

std::map<std::string, std::string> Icons::parse(std::string_view list)
{
    std::map<std::string, std::string> files;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view line = list.substr(start, end - start);
        // Steps past the line break; after a last line without one, start exceeds the size and the
        // loop ends.
        start = end + 1;
        line = line.substr(0, line.find('#'));
        // Takes the next word off the front of the line, or returns an empty string when only
        // blanks remain. Carriage returns count as blanks, so lists with Windows line endings
        // parse alike.
        const auto word = [&line]() -> std::string {
            const std::size_t from = line.find_first_not_of(" \t\r");
            if (from == std::string_view::npos) {
                line = {};
                return {};
            }
            const std::size_t to = std::min(line.find_first_of(" \t\r", from), line.size());
            std::string out(line.substr(from, to - from));
            line = line.substr(to);
            return out;
        };
        std::string symbol = word();
        std::string file = word();
        // Exactly two words make an entry; a line with one, or with three or more, is skipped.
        // emplace keeps the first entry when a symbol is listed twice.
        if (!symbol.empty() && !file.empty() && word().empty())
            files.emplace(std::move(symbol), std::move(file));
    }
    return files;
}

std::string Icons::fileFor(const std::string& symbol)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (const auto found = m_files.find(symbol); found != m_files.end())
        return found->second;
    // insert() reports true only for a name not seen before, which keeps a symbol redrawn every
    // frame from flooding the log.
    if (m_reported.insert(symbol).second)
        Log::error(fmt::format("No icon for the symbol \"{}\"; drawing {} instead", symbol, fallbackSymbol));
    const auto fallback = m_files.find(fallbackSymbol);
    return fallback != m_files.end() ? fallback->second : std::string();
}

void Icons::draw(QPainter& painter, const std::string& symbol, const QRectF& rect, const QColor& color, double weight)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::string file = fileFor(symbol);
    if (file.empty() || color.alpha() == 0)
        return;
    const double scale = painter.deviceTransform().m11();
    // Renders at device resolution: a 9 point symbol at scale 1.5 needs 13.5 pixels, rounded up to
    // 14.
    const int pixels = std::max(1, int(std::ceil(rect.width() * scale)));
    const QImage& image = rendered(file, pixels, weight, color.rgb());
    if (image.isNull())
        return;
    const double opacity = painter.opacity();
    // Alpha is applied here and not in the image, so one cached image serves every opacity of a
    // fade.
    painter.setOpacity(opacity * color.alphaF());
    painter.drawImage(rect, image);
    painter.setOpacity(opacity);
}

const QImage& Icons::rendered(const std::string& file, int pixels, double weight, unsigned rgb)
{
    const std::string colour = fmt::format("#{:06x}", rgb & 0xffffffu);
    const std::string key = fmt::format("{}/{}/{:.2f}/{}", file, pixels, weight, colour);
    if (const auto found = m_cache.find(key); found != m_cache.end())
        return found->second;
    QByteArray svg = resource(QString::fromStdString(":/icons/" + file + ".svg"));
    // Works by plain text replacement, so it affects only icons that spell the attribute exactly
    // so; weight 1.25 gives a width of 2.50.
    svg.replace("stroke-width=\"2\"", fmt::format("stroke-width=\"{:.2f}\"", 2 * weight).c_str());
    svg.replace("currentColor", colour.c_str());
    QImage image;
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) {
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    // An SVG that fails to load is cached as a null image and not tried again. References into an
    // unordered_map survive later insertions, so the returned one stays valid.
    return m_cache.emplace(key, std::move(image)).first->second;
}

} // namespace tamblor
