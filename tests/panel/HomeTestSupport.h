#pragma once

#include "FakePanelActions.h"
#include "ViewTestSupport.h"

#include "panel/PanelModel.h"
#include "support/VirtualScheduler.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamblor::test {

// Presses Return in a widget; a key it leaves unhandled travels up to its parents (Qt's own
// delivery of key events).
inline void pressReturn(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(widget, &release);
}

// Types text into a widget key by key, as a person would (each character one press and release).
inline void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            pressReturn(widget);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

inline void doubleClick(QWidget* widget)
{
    const QPointF local(widget->rect().center());
    QMouseEvent event(
        QEvent::MouseButtonDblClick, local, widget->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The model and the stand-in application the page tests share.
class HomeFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureViewApplication(); }

    HomeFixture() { model.setActions(&actions); }

    template <class Change>
    void change(Change&& apply)
    {
        model.modify(std::forward<Change>(apply));
        scheduler.runPending();
        settle();
        reap();
    }

    // Lets new widgets show and deletes the ones views let go of (the event loop would).
    static void reap()
    {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ~HomeFixture() override { reap(); }

    // The named child of a type (fails the test when there is none).
    template <class W>
    static W* find(const QWidget* root, const char* name)
    {
        W* found = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    FakePanelActions actions;
};

} // namespace tamblor::test
