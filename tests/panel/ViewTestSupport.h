#pragma once

#include "panel/Design.h"
#include "TestPaths.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

// Fontconfig keeps its configuration for the life of the process, and the offscreen Qt application
// of these tests is never torn down: LeakSanitizer would count that as a leak at exit.
extern "C" __attribute__((used, visibility("default"))) inline const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace tamblor::test {

// The Qt application of the panel view tests: offscreen, with DejaVu Sans as the system font so
// text measures the same everywhere.
inline void ensureViewApplication()
{
    static int argc = 1;
    static char name[] = "panel_view_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform notes every window feature it cannot show; nothing to see.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.startsWith(QStringLiteral("This plugin does not support")))
            previous(type, context, message);
    });
    new QApplication(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

// Lets the widgets of a test lay themselves out (Qt does it in posted events).
inline void settle()
{
    QCoreApplication::sendPostedEvents();
}

// A panel root of an appearance, `width` points wide, holding `content` in a column.
inline void showInPanel(QWidget& root, Design::Appearance appearance = Design::Appearance::light)
{
    Design::apply(root, appearance);
    root.adjustSize();
    if (root.hasHeightForWidth())
        root.resize(root.width(), root.heightForWidth(root.width()));
    root.show();
    settle();
}

// A press and a release of the left button at a point of the widget (its centre by default).
inline void click(QWidget* widget, std::optional<QPoint> at = std::nullopt)
{
    const QPointF local = at ? QPointF(*at) : QPointF(widget->rect().center());
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The widget drawn at a number of device pixels per point; `background` false leaves out what the
// window behind it shows, so a translucent fill keeps its own alpha.
inline QImage snapshot(QWidget& widget, double scale = 1, bool background = true)
{
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    const QWidget::RenderFlags flags
        = background ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawChildren;
    widget.render(&image, QPoint(), QRegion(), flags);
    return image;
}

// Where tests leave pictures for a person to look at: <build>/test-output/panel.
inline std::filesystem::path pictureFolder()
{
    const std::filesystem::path folder = std::filesystem::path(tamblor::testBinaryDir()) / "test-output" / "panel";
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace tamblor::test
