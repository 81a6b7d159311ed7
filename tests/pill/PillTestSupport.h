#pragma once

#include "support/Executor.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>

namespace tamblor::test {

// The Qt application of the pill tests: offscreen unless a test needs the real X server, with
// DejaVu Sans as the system font so text measures the same everywhere.
inline void ensurePillApplication(bool offscreen = true)
{
    static int argc = 1;
    static char name[] = "pill_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    if (offscreen) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The offscreen platform notes every raise() and mask it cannot show; nothing to see.
        static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.startsWith(QStringLiteral("This plugin does not support")))
                previous(type, context, message);
        });
    }
    new QApplication(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

// An executor that runs nothing until the test says so: for ordering answers from "another
// thread" on purpose.
class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(Scheduler* scheduler)
        : Executor(scheduler)
    {
    }
    void execute(std::function<void()> fn) override { m_queue.push_back(std::move(fn)); }
    std::size_t pending() const { return m_queue.size(); }
    // Runs the oldest (or the newest) waiting function.
    void runOldest()
    {
        auto fn = std::move(m_queue.front());
        m_queue.pop_front();
        fn();
    }
    void runNewest()
    {
        auto fn = std::move(m_queue.back());
        m_queue.pop_back();
        fn();
    }

private:
    std::deque<std::function<void()>> m_queue;
};

// A pixel's colour with its alpha un-premultiplied.
inline QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Whether a colour's hue lies within `tolerance` degrees of the reference's and it is saturated.
inline bool sameHue(const QColor& colour, const QColor& reference, int tolerance = 12)
{
    if (colour.alpha() < 60 || colour.hsvSaturation() < 90)
        return false;
    const int difference = std::abs(colour.hsvHue() - reference.hsvHue());
    return std::min(difference, 360 - difference) <= tolerance;
}

// Whether a region is the rounded shape drawn in this rectangle: the same bounding rectangle
// (to a pixel), its middle and the middle of its top edge inside, its four corners outside.
inline ::testing::AssertionResult isRoundedShapeOf(const QRegion& region, const QRect& rect)
{
    const QRect bounds = region.boundingRect();
    if (std::abs(bounds.left() - rect.left()) > 1 || std::abs(bounds.right() - rect.right()) > 1
        || std::abs(bounds.top() - rect.top()) > 1 || std::abs(bounds.bottom() - rect.bottom()) > 1)
        return ::testing::AssertionFailure()
            << "bounds " << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height()
            << ", shape " << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    for (const QPoint inside : {rect.center(), QPoint(rect.center().x(), rect.top() + 1)}) {
        if (!region.contains(inside))
            return ::testing::AssertionFailure() << inside.x() << "," << inside.y() << " left out";
    }
    for (const QPoint corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        if (region.contains(corner))
            return ::testing::AssertionFailure() << "corner " << corner.x() << "," << corner.y() << " taken in";
    }
    return ::testing::AssertionSuccess();
}

} // namespace tamblor::test
