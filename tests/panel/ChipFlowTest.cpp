// The chip flow offscreen: it must look exactly like Chips in a FlowLayout, and its remove buttons
// must answer the mouse, the keyboard and assistive technology as the Chips' buttons do.
#include "ViewTestSupport.h"

#include "panel/kit/Chip.h"
#include "panel/kit/ChipFlow.h"
#include "panel/kit/FlowLayout.h"
#include "panel/kit/PlainButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// Holds one flow and the indexes it reported through removeClicked. The signal is only recorded:
// the texts stay until a test calls setTexts(), so indexes and rectangles keep their meaning after
// a removal was asked for.
class ChipFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    // A panel root 240 points wide holding a flow of `words`, with a field after it for the
    // keyboard to go on to.
    void show(const QStringList& words)
    {
        // root owns both widgets through its layout, so flow and after are plain pointers that are
        // valid as long as it is.
        root = std::make_unique<QWidget>();
        root->setFixedWidth(240);
        auto* layout = new QVBoxLayout(root.get());
        flow = new ChipFlow(6);
        flow->setTexts(words);
        after = new QLineEdit;
        layout->addWidget(flow);
        layout->addWidget(after);
        QObject::connect(flow, &ChipFlow::removeClicked, [this](int index) { removed.push_back(index); });
        test::showInPanel(*root);
        // Qt gives keyboard focus to widgets of the active window, and the hasFocus() checks
        // depend on it.
        QApplication::setActiveWindow(root.get());
    }

    std::unique_ptr<QWidget> root;
    ChipFlow* flow = nullptr;
    QLineEdit* after = nullptr;
    std::vector<int> removed;
};

// Where two pictures of the same size first differ, for the failure message; empty when they don't.
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            // Rows are read top to bottom, so the difference kept is the topmost one; the rest are
            // just counted. Two differing pixels might give "2 pixels differ, first at 5,0: ..."
            // with both colours.
            if (count++ == 0)
                first = "at " + std::to_string(x) + "," + std::to_string(y) + ": "
                    + QColor::fromRgba(a.pixel(x, y)).name(QColor::HexArgb).toStdString() + " against "
                    + QColor::fromRgba(b.pixel(x, y)).name(QColor::HexArgb).toStdString();
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first " + first;
}

// The event goes straight to the given widget and is handled before sendEvent() returns, so a
// caller can check the result in its next line. It doesn't look for the focused widget itself.
void sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

void mouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    // Qt lists the buttons held after the event, so a release has none; a move is caused by no
    // button but still has the left one held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(ChipFlowTest, LooksExactlyLikeChipsInAFlowLayout)
{
    const std::vector<std::pair<const char*, QStringList>> cases = {
        {"latin, wrapping", {"Kubernetes", "Klaviyo", "Jonah", "whisper.cpp", "PipeWire", "X11", "OpenRouter"}},
        {"accents, kerning, spaces", {"Brünhilde", "AVATAR Wo", "New York", "Łódź", "ﬁ ffi"}},
        {"right to left and mixed", {"שלום", "مرحبا", "Tel אביב", "١٢٣"}},
        {"no glyph in the font, emoji", {"東京", "😀 ok", "a"}},
        {"wider than the room", {"Supercalifragilisticexpialidocious-and-then-some-more-words", "x"}},
        {"one", {"Tamblor"}},
    };
    for (const auto& [name, words] : cases) {
        for (const Design::Appearance appearance : {Design::Appearance::light, Design::Appearance::dark}) {
            SCOPED_TRACE(std::string(name) + (appearance == Design::Appearance::light ? " light" : " dark"));
            QWidget chips;
            chips.setFixedWidth(240);
            auto* layout = new FlowLayout(6, &chips);
            std::vector<Chip*> made;
            for (const QString& word : words) {
                made.push_back(new Chip(word, [] {}));
                layout->addWidget(made.back());
            }
            test::showInPanel(chips, appearance);

            QWidget drawn;
            drawn.setFixedWidth(240);
            // No margins, so the flow gets the full 240 and its coordinates match those of the
            // chips laid out in their own root.
            auto* column = new QVBoxLayout(&drawn);
            column->setContentsMargins(0, 0, 0, 0);
            auto* one = new ChipFlow(6);
            one->setTexts(words);
            column->addWidget(one);
            test::showInPanel(drawn, appearance);

            // Stops the test here if the lines wrapped to another height; the comparisons below
            // would then just repeat it chip by chip.
            ASSERT_EQ(one->height(), chips.height());
            for (int i = 0; i < words.size(); ++i) {
                EXPECT_EQ(one->chipRect(i), made[std::size_t(i)]->geometry()) << i;
                const PlainButton* button = made[std::size_t(i)]->removeButton();
                // The button's position is relative to its chip and has to be brought into the
                // root's coordinates to be compared with removeRect().
                EXPECT_EQ(one->removeRect(i), QRect(button->mapTo(&chips, QPoint()), button->size())) << i;
            }
            const QImage flowPicture = test::snapshot(*one, 2);
            const QImage chipsPicture = test::snapshot(chips, 2);
            const std::string difference = firstDifference(flowPicture, chipsPicture);
            EXPECT_EQ(difference, "");
            // Keeps both pictures for a look. The file names are fixed, so a later failing case
            // replaces those of an earlier one.
            if (!difference.empty()) {
                flowPicture.save(QString::fromStdString((test::pictureFolder() / "chip-flow-drawn.png").string()));
                chipsPicture.save(QString::fromStdString((test::pictureFolder() / "chip-flow-chips.png").string()));
            }
        }
    }
}

TEST_F(ChipFlowTest, OnlyAClickOnARemoveButtonReportsItsChip)
{
    // Two chips have the same text, so a report of 2 for the last one shows that chips are told
    // apart by index.
    show({"Ada", "Brünhilde", "Ada"});
    struct Case {
        const char* name;
        QPoint press;
        QPoint release;
        std::vector<int> removed;
    };
    const QRect second = flow->removeRect(1);
    // QRect includes its bottom right corner, so press and release at opposite corners are both on
    // the button. The point between chips lies 3 left of chip 1, half the spacing of 6. Where
    // press and release fall on different buttons, neither chip is reported.
    const std::vector<Case> cases = {
        {"on the button", second.center(), second.center(), {1}},
        {"on its edge", second.topLeft(), second.bottomRight(), {1}},
        {"on the text", flow->chipRect(1).topLeft() + QPoint(12, 8), flow->chipRect(1).topLeft() + QPoint(12, 8), {}},
        {"between chips", flow->chipRect(1).topLeft() - QPoint(3, 0), flow->chipRect(1).topLeft() - QPoint(3, 0), {}},
        {"pressed, let go outside", second.center(), flow->chipRect(1).topLeft() + QPoint(12, 8), {}},
        {"pressed on another, let go here", flow->removeRect(0).center(), second.center(), {}},
        {"the last copy", flow->removeRect(2).center(), flow->removeRect(2).center(), {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removed.clear();
        mouse(flow, QEvent::MouseButtonPress, c.press);
        mouse(flow, QEvent::MouseMove, c.release);
        mouse(flow, QEvent::MouseButtonRelease, c.release);
        EXPECT_EQ(removed, c.removed);
    }
    EXPECT_EQ(flow->removeButtonAt(flow->chipRect(0).center() - QPoint(10, 0)), -1);
}

TEST_F(ChipFlowTest, TabWalksTheButtonsAndSpacePressesTheFocusedOne)
{
    show({"one", "two", "three"});
    flow->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(flow->hasFocus());
    EXPECT_EQ(flow->focusedChip(), 0);
    sendKey(flow, Qt::Key_Tab);
    EXPECT_EQ(flow->focusedChip(), 1);
    sendKey(flow, Qt::Key_Space);
    EXPECT_EQ(removed, std::vector<int>{1});
    // Space reported chip 1 but three chips remain, so two more Tabs go to chip 2 and then out to
    // the field.
    sendKey(flow, Qt::Key_Tab);
    sendKey(flow, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "Tab on the last button goes on to the next widget";
    sendKey(after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(flow->hasFocus());
    EXPECT_EQ(flow->focusedChip(), 2) << "Shift+Tab comes back to the last button";
    sendKey(flow, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(flow->focusedChip(), 1);

    // The chips change under the focus: it stays on a button that is there.
    flow->setTexts({"one"});
    EXPECT_EQ(flow->focusedChip(), 0);
    sendKey(flow, Qt::Key_Space);
    EXPECT_EQ(removed, (std::vector<int>{1, 0}));
}

TEST_F(ChipFlowTest, TheFocusedButtonScrollsIntoView)
{
    QStringList words;
    for (int i = 0; i < 200; ++i)
        words.push_back(QStringLiteral("Word%1").arg(i));
    QScrollArea area;
    area.setFixedSize(260, 120);
    // The page follows the viewport's width, so the chips wrap and the area scrolls down rather
    // than sideways.
    area.setWidgetResizable(true);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* many = new ChipFlow(6);
    many->setTexts(words);
    auto* field = new QLineEdit;
    layout->addWidget(many);
    layout->addWidget(field);
    area.setWidget(page);
    test::showInPanel(area);
    QApplication::setActiveWindow(&area);
    // Both rectangles are in the page's coordinates: the button's is mapped there from the flow,
    // the viewport's from the area, where it shifts with scrolling. The whole button has to lie
    // inside; a part isn't enough.
    const auto shows = [&](int index) {
        const QRect button = many->removeRect(index);
        const QRect shown(page->mapFrom(area.viewport(), QPoint()), area.viewport()->size());
        return shown.contains(QRect(many->mapTo(page, button.topLeft()), button.size()));
    };

    // Shift+Tab from the field below: the last button, not the middle of the tall view.
    field->setFocus(Qt::OtherFocusReason);
    sendKey(field, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(many->focusedChip(), 199);
    EXPECT_TRUE(shows(199)) << "scrolled to " << area.verticalScrollBar()->value();
    // From 199 back to 3, so the area has to scroll up as well.
    many->focusChip(3);
    EXPECT_TRUE(shows(3)) << "scrolled to " << area.verticalScrollBar()->value();
    sendKey(many, Qt::Key_Tab);
    EXPECT_EQ(many->focusedChip(), 4);
    EXPECT_TRUE(shows(4));
}

TEST_F(ChipFlowTest, TheButtonsSayRemove)
{
    show({"Ada", "Bea"});
    // Elsewhere the view has no tooltip of its own: the event goes on to its parent.
    const QPoint onText = flow->chipRect(0).topLeft() + QPoint(12, 8);
    QHelpEvent elsewhere(QEvent::ToolTip, onText, flow->mapToGlobal(onText));
    QApplication::sendEvent(flow, &elsewhere);
    EXPECT_FALSE(elsewhere.isAccepted());
    // QToolTip holds one text for the whole application, so this check has to come before the
    // button shows its own.
    EXPECT_TRUE(QToolTip::text().isEmpty());
    const QPoint onButton = flow->removeRect(1).center();
    QHelpEvent help(QEvent::ToolTip, onButton, flow->mapToGlobal(onButton));
    QApplication::sendEvent(flow, &help);
    EXPECT_TRUE(help.isAccepted());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Remove"));
}

TEST_F(ChipFlowTest, AssistiveTechnologySeesAButtonPerChip)
{
    show({"Ada", "Brünhilde", "Ada"});
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(flow);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->childCount(), 3);
    QAccessibleInterface* second = view->child(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(view->child(1), second) << "the same interface each time";
    EXPECT_EQ(second->role(), QAccessible::Button);
    // The name carries the chip's text, since a row of buttons all called Remove couldn't be told
    // apart by ear; the description matches the tooltip.
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("Remove Brünhilde"));
    EXPECT_EQ(second->text(QAccessible::Description), QStringLiteral("Remove"));
    EXPECT_EQ(second->parent()->object(), flow);
    EXPECT_EQ(view->indexOfChild(second), 1);
    // Assistive technology works in screen coordinates, so the flow's rectangle is mapped to
    // global ones; childAt() takes the same kind of point.
    EXPECT_EQ(second->rect(), QRect(flow->mapToGlobal(flow->removeRect(1).topLeft()), flow->removeRect(1).size()));
    EXPECT_EQ(view->childAt(second->rect().center().x(), second->rect().center().y()), second);

    QAccessibleActionInterface* actions = second->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(flow->focusedChip(), 1);
    EXPECT_TRUE(second->state().focused);
    EXPECT_EQ(view->focusChild(), second);
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Focus moves at once, but the press is carried out later through the event loop, so settle()
    // has to come before removed is read.
    test::settle();
    EXPECT_EQ(removed, std::vector<int>{1});

    // New chips: the old interfaces go, the new ones name the new texts.
    flow->setTexts({"Cleo"});
    ASSERT_EQ(view->childCount(), 1);
    EXPECT_EQ(view->child(0)->text(QAccessible::Name), QStringLiteral("Remove Cleo"));
    EXPECT_EQ(view->child(1), nullptr);
}

TEST_F(ChipFlowTest, APressAskedForAChipThatWentRemovesNothing)
{
    show({"Ada", "Bea"});
    QAccessibleInterface* bea = QAccessible::queryAccessibleInterface(flow)->child(1);
    ASSERT_NE(bea, nullptr);
    bea->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The new list has a chip at index 1 as well. A press that remembered just the index would
    // report Dora, which nobody pressed, so the pending press has to go with the old chips.
    flow->setTexts({"Cleo", "Dora"}); // before the press is carried out
    test::settle();
    EXPECT_TRUE(removed.empty());
}

} // namespace
} // namespace tamblor
