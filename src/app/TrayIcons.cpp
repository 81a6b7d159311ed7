#include "app/TrayIcons.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <string>

namespace tamblor::TrayIcons {

namespace {

QByteArray inked(std::string_view text, const QColor& color, const char* width)
{
    QByteArray svgText(text.data(), static_cast<qsizetype>(text.size()));
    svgText.replace("currentColor", color.name().toLatin1());
    svgText.replace("stroke-width=\"2\"", QByteArray("stroke-width=\"") + width + "\"");
    return svgText;
}

} // namespace

QIcon icon(StatusSymbol symbol, const QColor& ink, const QColor& halo)
{
    const std::string_view text = svg(symbolName(symbol));
    if (text.empty())
        return {};
    QSvgRenderer under(inked(text, halo, "3.5"));
    QSvgRenderer over(inked(text, ink, "2"));
    if (!under.isValid() || !over.isValid())
        return {};
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        under.render(&painter);
        over.render(&painter);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace tamblor::TrayIcons
