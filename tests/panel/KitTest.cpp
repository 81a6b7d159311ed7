// The panel's view kit, offscreen: the flow layout's measuring and placing, the switch's binding,
// the capsule button's states, and the rows' shapes.
#include "ViewTestSupport.h"

#include "panel/kit/Card.h"
#include "panel/kit/Chip.h"
#include "panel/kit/FlowLayout.h"
#include "panel/kit/FullPageHeader.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SectionTitle.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/SettingsGroup.h"
#include "panel/kit/ShortcutRow.h"
#include "panel/kit/Switch.h"
#include "panel/kit/TextLabel.h"
#include "panel/kit/ToggleNoteRow.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// Builds kit views singly or in small columns, shows them offscreen with the helpers of
// ViewTestSupport and compares geometry, state, callback counts and pixels with fixed numbers. The
// flow layout is tried first as bare arithmetic on sizes, then inside real widgets, where the
// layout has to run before positions are read. Controls with a stored value are driven through a
// getter and setter over local variables, so a test can refuse or accept a change and see which
// value the control then shows. The tests share the application object but no widgets, and the
// last one also writes pictures.
class KitTest : public ::testing::Test {
protected:
    // Runs before the suite's first test, because Qt cannot construct a QWidget until a
    // QApplication exists.
    static void SetUpTestSuite() { test::ensureViewApplication(); }
};

// A widget of a fixed size, standing in for any child of a flow.
QWidget* block(int width, int height)
{
    // Made without a parent, so the caller has to add it to a layout or card that takes ownership,
    // as the tests below do.
    auto* widget = new QWidget;
    widget->setFixedSize(width, height);
    return widget;
}

// One row of the table below: the sizes and width go in, and size and origins are what measuring
// and placing must give back.
struct FlowCase {
    const char* name;
    std::vector<QSizeF> children;
    // Empty means an open width: no line is ever full, so the children stay side by side.
    std::optional<double> width;
    // The width here is that of the widest line, not the width offered: the first case is offered
    // 110 and measures 106.
    QSizeF size;
    // One top-left corner per child, in the order of the children.
    std::vector<QPointF> origins; // inside bounds at (0, 0) as wide as `width` (or 1000)
};

// Works on plain sizes through the two static functions, so a failure here lies in the arithmetic
// and not in Qt's layout pass.
TEST_F(KitTest, FlowLayoutMeasuresAndPlacesLineByLine)
{
    // The gap of 6 goes between neighbours and between lines, never after the last: three children
    // of 50 on one line take 3 * 50 + 2 * 6 = 162. In the third case 40 + 6 + 200 is over 150, so
    // the wide child starts at 10 + 6 = 16 and the next line at 16 + 20 + 6 = 42. The exact fit is
    // 50 + 6 + 54 = 110, which must not wrap.
    const std::vector<FlowCase> cases = {
        // 50 + 6 + 50 = 106 fits in 110; the third child starts a line 6 below the taller one.
        {"wraps the third", {{50, 20}, {50, 24}, {50, 10}}, 110, {106, 24 + 6 + 10}, {{0, 0}, {56, 0}, {0, 30}}},
        {"one wide child overflows", {{200, 20}}, 150, {200, 20}, {{0, 0}}},
        {"a wide child after others gets its own line", {{40, 10}, {200, 20}, {30, 10}}, 150,
            {200, 10 + 6 + 20 + 6 + 10}, {{0, 0}, {0, 16}, {0, 42}}},
        {"an open width keeps one line", {{50, 20}, {50, 20}, {50, 20}}, std::nullopt, {162, 20},
            {{0, 0}, {56, 0}, {112, 0}}},
        {"an exact fit stays on the line", {{50, 20}, {54, 20}}, 110, {110, 20}, {{0, 0}, {56, 0}}},
        {"nothing", {}, 110, {0, 0}, {}},
    };
    for (const FlowCase& c : cases) {
        // Puts the case's name into a failure message, since the expectations below are the same
        // lines for the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlowLayout::measure(c.children, c.width, 6), c.size);
        // Placing needs a real rectangle, so an open width becomes 1000, far more than the 162 its
        // case uses.
        EXPECT_EQ(FlowLayout::arrange(c.children, QRectF(0, 0, c.width.value_or(1000), 500), 6), c.origins);
    }
}

// Repeats the first table case with real widgets, then hides one, to show that the layout hands
// the computed places on to its children.
TEST_F(KitTest, FlowLayoutWrapsRealWidgetsAndGrowsInHeight)
{
    QWidget box;
    auto* flow = new FlowLayout(6, &box);
    QWidget* a = block(50, 20);
    QWidget* b = block(50, 24);
    QWidget* c = block(50, 10);
    for (QWidget* child : {a, b, c})
        flow->addWidget(child);
    // The preferred size is that of one unbroken line: 162 wide and as high as the tallest child,
    // 24.
    EXPECT_EQ(flow->sizeHint(), QSize(162, 24));
    // At 110 the third child wraps, which gives 24 + 6 + 10 = 40.
    EXPECT_EQ(flow->heightForWidth(110), 40);
    box.resize(110, 40);
    box.show();
    // Runs the layout at once; otherwise Qt would do so on a later layout event and the geometry
    // read next could be stale.
    flow->activate();
    EXPECT_EQ(a->geometry(), QRect(0, 0, 50, 20));
    EXPECT_EQ(b->geometry(), QRect(56, 0, 50, 24));
    EXPECT_EQ(c->geometry(), QRect(0, 30, 50, 10));

    // A hidden child takes no place.
    b->hide();
    // With b gone, a and c need 50 + 6 + 50 = 106 of the 110, so c moves up to the first line at x
    // = 56.
    flow->activate();
    EXPECT_EQ(c->geometry(), QRect(56, 0, 50, 10));
}

// Checks that the flow's height for its width gets through an enclosing column and a resizable
// scroll area, where the width is known only after the outer layout has run.
TEST_F(KitTest, FlowLayoutInAScrollingColumnGetsTheHeightItsLinesNeed)
{
    QScrollArea scroll;
    // The frame and the scroll bars are switched off because they would take room from the 110
    // points the expected wrapping depends on.
    scroll.setFrameShape(QFrame::NoFrame);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QWidget;
    auto* flow = new FlowLayout(6, box);
    for (int i = 0; i < 3; ++i)
        flow->addWidget(block(50, 20));
    layout->addWidget(box);
    // The stretch takes the spare part of the 300 points, so the box is left with the height it
    // asks for.
    layout->addStretch(1);
    scroll.setWidget(column);
    scroll.resize(110, 300);
    test::showInPanel(scroll);
    // Sets the size again after showing, so that the result rests on a width of 110 whatever
    // showing did to the window.
    scroll.resize(110, 300);
    test::settle();
    // Two children fill 106 of the 110 and the third wraps: 20 + 6 + 20 = 46.
    EXPECT_EQ(box->height(), 46);
}

// Uses the same key name twice, so a row that treated its keys as a set, or looked caps up by
// name, would show one cap too few.
TEST_F(KitTest, ShortcutRowShowsOneKeyCapPerEntryEvenWhenRepeated)
{
    ShortcutRow row({QStringLiteral("fn"), QStringLiteral("fn")}, QStringLiteral("Hands-free"));
    test::showInPanel(row);
    const QList<KeyCap*> caps = row.findChildren<KeyCap*>();
    ASSERT_EQ(caps.size(), 2);
    EXPECT_EQ(caps[0]->label(), QStringLiteral("fn"));
    EXPECT_EQ(caps[1]->label(), QStringLiteral("fn"));
    EXPECT_LT(caps[0]->x(), caps[1]->x());
    // QRect::right() is the last column inside the rectangle (x + width - 1), so one more is taken
    // off to get the true gap of 3.
    EXPECT_EQ(caps[1]->x() - caps[0]->geometry().right() - 1, 3);
    // Small keys are 26 wide at least and 20 high (plus the shadow's point).
    EXPECT_EQ(caps[0]->width(), 26);
    EXPECT_EQ(caps[0]->height(), 21);
    // The text starts after the 92-pt key column and the 10-pt gap.
    EXPECT_EQ(row.textLabel()->x(), ShortcutRow::keysWidth + 10);

    // The count is read with no event pass in between, so the caps of the earlier keys must have
    // left the row by the time setKeys returns.
    row.setKeys({QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("V")});
    EXPECT_EQ(row.findChildren<KeyCap*>().size(), 3);

    // Long key names widen the column instead of overlapping.
    row.setKeys({QStringLiteral("Right Alt"), QStringLiteral("Right Alt")});
    // New caps have no final geometry until the row has been laid out again.
    test::settle();
    const QList<KeyCap*> wide = row.findChildren<KeyCap*>();
    ASSERT_EQ(wide.size(), 2);
    EXPECT_EQ(wide[0]->width(), wide[0]->sizeHint().width());
    EXPECT_EQ(wide[1]->x(), wide[0]->geometry().right() + 1 + 3);
    // At least, not exactly: the text keeps its 10-point gap from the last cap, but may stand
    // further right.
    EXPECT_GE(row.textLabel()->x(), wide[1]->geometry().right() + 1 + 10);
}

// The capsule's fill at its left end, away from the symbol and title, over the light window.
QColor capsuleFill(PillButton& button)
{
    // Scale 1 makes a pixel of the image a point of the button. Half the height keeps the sample
    // clear of the capsule's rounded corners.
    const QImage image = test::snapshot(button, 1, false);
    return image.pixelColor(5, image.height() / 2);
}

TEST_F(KitTest, PillButtonFillFollowsHoverOnlyWhileEnabled)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    int clicks = 0;
    auto* button = new PillButton(QStringLiteral("Copy"), "doc.on.clipboard", [&clicks] { ++clicks; });
    layout->addWidget(button);
    test::showInPanel(root);

    const QColor resting = capsuleFill(*button);
    // No real pointer moves over an offscreen window, so the enter event is made by hand and sent
    // straight to the button.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->hovering());
    const QColor hovered = capsuleFill(*button);
    test::click(button);
    EXPECT_EQ(clicks, 1);

    // The enter event is sent again after disabling, so the faint fill below shows that a pointer
    // over a disabled button does not bring the hover colour back.
    button->setDisabled(true);
    QApplication::sendEvent(button, &enter);
    const QColor disabled = capsuleFill(*button);
    test::click(button);
    EXPECT_EQ(clicks, 1) << "a disabled button ignores clicks";
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0.06);
    EXPECT_DOUBLE_EQ(button->drawnOpacity(), 0.45);

    // Black at 6 % and 10 % over the white card area of the snapshot (drawn without a window
    // behind: alpha is the fill's), and the disabled button's 6 % at 45 %.
    EXPECT_NEAR(resting.alphaF(), 0.06, 0.01);
    // Alpha is stored in steps of 1/255, about 0.004. A tolerance of 0.01 absorbs that rounding
    // and still tells 0.10, 0.06 and 0.06 * 0.45 = 0.027 apart.
    EXPECT_NEAR(hovered.alphaF(), 0.10, 0.01);
    EXPECT_NEAR(disabled.alphaF(), 0.06 * 0.45, 0.01);

    // Hidden and shown again, the pointer is no longer over it.
    button->setDisabled(false);
    button->hide();
    button->show();
    EXPECT_FALSE(button->hovering());
}

// Plays a setter that first refuses and then accepts, with `stored` as the truth the picker has to
// show and `asked` as the record of what it requested.
TEST_F(KitTest, MenuPickerOffersTheOptionsAndShowsOnlyTheBoundValue)
{
    std::string stored = "auto";
    std::vector<std::string> asked;
    // These locals are declared before root, so they outlive the picker, whose callbacks hold
    // references to them.
    bool storeIt = false;
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* picker = new MenuPicker;
    layout->addWidget(picker);
    picker->setOptions({{"auto", "Automatic"}, {"Mic & Co", "Mic & Co"}});
    picker->bind([&stored] { return stored; },
        [&](const std::string& id) {
            asked.push_back(id);
            if (storeIt)
                stored = id;
        });
    test::showInPanel(root);

    // The click returns while the menu is still open, which lets the test read and trigger its
    // actions.
    test::click(picker);
    QMenu* menu = picker->openMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Mic && Co")) << "an ampersand is shown, not a shortcut";
    actions[1]->trigger();
    // The setter gets the option's id with its single ampersand; the doubling belongs to the menu
    // text alone.
    EXPECT_EQ(asked, std::vector<std::string>{"Mic & Co"});
    EXPECT_EQ(picker->current(), "auto") << "nothing stored: the picker shows the stored value again";
    // Closes the first menu and lets its events run before the next click opens a menu again.
    menu->close();
    test::settle();

    storeIt = true;
    test::click(picker);
    ASSERT_NE(picker->openMenu(), nullptr);
    picker->openMenu()->actions()[1]->trigger();
    EXPECT_EQ(picker->current(), "Mic & Co");

    // A stored value that no option has shows as itself.
    stored = "USB headset";
    // The value was changed behind the picker's back, so it has to be told to read it again.
    picker->refresh();
    EXPECT_EQ(picker->accessibleDescription(), QStringLiteral("USB headset"));
}

TEST_F(KitTest, FullPageHeaderCentresTheTitleAndGoesBack)
{
    int backs = 0;
    FullPageHeader header(QStringLiteral("History"), [&backs] { ++backs; });
    header.setFixedWidth(360);
    test::showInPanel(header);
    const QRect title = header.titleLabel()->geometry();
    // A centred title leaves equal room on both sides, and since right() is the last column
    // inside, left + right is the width less one. A title 60 wide would run from 150 to 209, which
    // adds up to 359.
    EXPECT_EQ(title.left() + title.right(), 360 - 1) << "centred on the whole width";
    // mapTo gives the place in the header's own coordinates, however deep the button is nested.
    EXPECT_EQ(header.backButton()->mapTo(&header, QPoint()).x(), 16);
    // Takes the smaller of the two tops, so the check finds where the content begins without
    // caring whether the button or the title is the taller.
    EXPECT_EQ(std::min(header.backButton()->mapTo(&header, QPoint()).y(), title.y()), 14);
    test::click(header.backButton());
    EXPECT_EQ(backs, 1);
}

TEST_F(KitTest, SettingsGroupWithoutSubtitleShowsOnlyItsTitleAboveTheContent)
{
    SettingsGroup group(QStringLiteral("Recording"));
    auto* content = new Card(12);
    content->setFixedHeight(30);
    group.addWidget(content);
    test::showInPanel(group);
    EXPECT_EQ(group.subtitleLabel(), nullptr);
    // Counting the labels also rules out an empty or hidden subtitle label, which would still be
    // found as a child.
    EXPECT_EQ(group.findChildren<TextLabel*>().size(), 1);
    EXPECT_EQ(group.titleLabel()->y(), 6);
    EXPECT_EQ(group.titleLabel()->x(), 4);
    // QRect::bottom() is the last row inside the title, so + 1 reaches its lower edge and 8 is the
    // gap to the content.
    EXPECT_EQ(content->y(), group.titleLabel()->geometry().bottom() + 1 + 8);

    group.setSubtitle(QStringLiteral("What happens while you hold the key"));
    test::settle();
    // The label exists only while there is a subtitle: it appears with the text and the accessor
    // is null again after std::nullopt. Callers must not keep the pointer across setSubtitle.
    ASSERT_NE(group.subtitleLabel(), nullptr);
    EXPECT_TRUE(group.subtitleLabel()->wordWrap());
    EXPECT_EQ(group.subtitleLabel()->y(), group.titleLabel()->geometry().bottom() + 1 + 2);
    group.setSubtitle(std::nullopt);
    EXPECT_EQ(group.subtitleLabel(), nullptr);
}

// Goes through the three ways the shown state and the stored value can meet: a change refused, a
// change accepted, and a value altered without the switch being told.
TEST_F(KitTest, BoundSwitchShowsTheValueAndSpringsBackWhenNothingChanged)
{
    bool stored = false;
    std::vector<bool> asked;
    bool storeIt = false;
    Switch sw;
    sw.bind([&stored] { return stored; },
        [&](bool on) {
            asked.push_back(on);
            if (storeIt)
                stored = on;
        });
    test::showInPanel(sw);
    EXPECT_FALSE(sw.isChecked());

    test::click(&sw);
    // The setter is asked for the new state, even though the switch falls back to the stored one
    // afterwards.
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(sw.isChecked()) << "nothing stored: the switch shows the stored value again";

    storeIt = true;
    test::click(&sw);
    EXPECT_TRUE(sw.isChecked());

    stored = false;
    EXPECT_TRUE(sw.isChecked()) << "the switch reads the value only when told";
    sw.refresh();
    EXPECT_FALSE(sw.isChecked());
}

// The setter disposes of the row while the switch inside it is still handling the click, as
// happens when a change makes a page rebuild itself.
TEST_F(KitTest, ASwitchThatDeletesItsRowOnChangeIsLeftAlone)
{
    auto* row = new ToggleNoteRow("mic", Design::Role::red, QStringLiteral("Sounds"), QStringLiteral("A tick"));
    bool asked = false;
    row->bind([] { return false; },
        [&](bool) {
            asked = true;
            // deleteLater only posts an event, so the switch is still alive when the setter
            // returns to it; a plain delete would destroy it in the middle of its own click.
            row->deleteLater();
        });
    test::showInPanel(*row);
    test::click(row->toggle());
    EXPECT_TRUE(asked);
    // Without a running event loop the deletion has to be delivered by hand. The row and its
    // switch are gone after this line, so neither may be touched again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(KitTest, ToggleNoteRowNoteStartsUnderTheTitle)
{
    ToggleNoteRow row("mic", Design::Role::red, QStringLiteral("Pause media"),
        QStringLiteral("Music and videos pause while you speak and play on afterwards."));
    row.setFixedWidth(328);
    test::showInPanel(row);
    const QRect title = row.titleLabel()->geometry();
    const QRect note = row.noteLabel()->geometry();
    // Padding of 12, icon of 22 and gap of 10 put the title at 44.
    EXPECT_EQ(title.x(), 12 + 22 + 10);
    // The note label may have a left margin of its own, so it is the text's start, not the label's
    // edge, that has to line up with the title.
    EXPECT_EQ(note.x() + row.noteLabel()->contentsMargins().left(), title.x());
    EXPECT_GE(note.y(), title.bottom());
    // The last column inside a right padding of 12 in a row 328 wide is 328 - 12 - 1 = 315.
    EXPECT_EQ(row.toggle()->geometry().right(), 328 - 12 - 1);
}

TEST_F(KitTest, SettingRowKeepsItsTitleWholeAndTheTrailingViewRight)
{
    auto* value = new TextLabel(QStringLiteral("Automatic"), 12, QFont::Normal, Design::Role::secondary);
    SettingRow row("mic", Design::Role::red, QStringLiteral("Microphone"), value);
    row.setFixedWidth(328);
    test::showInPanel(row);
    EXPECT_GE(row.height(), 40);
    // A width equal to the hint means the title was neither cut nor squeezed by the trailing view.
    EXPECT_EQ(row.titleLabel()->width(), row.titleLabel()->sizeHint().width());
    EXPECT_EQ(value->geometry().right(), 328 - 12 - 1);
    // The icon is centred in height: in a row 40 high it would sit at (40 - 22) / 2 = 9.
    EXPECT_EQ(row.rowIcon()->geometry(), QRect(12, (row.height() - 22) / 2, 22, 22));
}

// The panel cut a long value ("Notes model — deepseek/deepseek-v…"): it goes onto further lines,
// the row growing with it.
TEST_F(KitTest, NavigationRowTakesClicksAnywhereAndShowsALongValueWhole)
{
    QWidget root;
    root.setFixedWidth(328);
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new NavigationRow("sparkles", Design::Role::purple, QStringLiteral("AI cleanup"),
        QStringLiteral("A model with a very long name that cannot fit beside the title at all"));
    // This value has no spaces, so a label that broke lines only at spaces could not show it
    // whole.
    auto* id = new NavigationRow(
        "cpu", Design::Role::indigo, QStringLiteral("Notes model"), QStringLiteral("deepseek/deepseek-v3.2-exp-turbo"));
    layout->addWidget(id);
    layout->addWidget(row);
    int clicks = 0;
    QObject::connect(row, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    test::showInPanel(root);
    // One click near the left edge, one near the right edge and one over the title: they must add
    // up to three, so no part of the row swallows a click.
    test::click(row, QPoint(3, row->height() / 2));
    test::click(row, QPoint(row->width() - 3, row->height() / 2));
    test::click(row, row->row()->titleLabel()->geometry().center());
    EXPECT_EQ(clicks, 3);
    EXPECT_LE(row->row()->trailing()->geometry().right(), 328 - 12 - 1);
    EXPECT_EQ(row->row()->titleLabel()->width(), row->row()->titleLabel()->sizeHint().width());
    for (NavigationRow* shown : {row, id}) {
        TextLabel* value = shown->valueLabel();
        SCOPED_TRACE(value->text().toStdString());
        // The height of one text line is the unit for the checks below, which keeps them
        // independent of the font installed.
        const int line = value->fontMetrics().height();
        EXPECT_LT(value->width(), value->sizeHint().width()) << "narrower than the value on one line";
        EXPECT_GE(value->heightForWidth(value->width()), 2 * line) << "so it takes two lines or more";
        EXPECT_GE(value->height(), value->heightForWidth(value->width())) << "and has the room for them";
        EXPECT_GE(shown->height(), value->height());
        // The label sits inside an inner row, so its lower edge is mapped to the outer one before
        // the two are compared.
        EXPECT_LE(value->mapTo(shown, QPoint(0, value->height())).y(), shown->height());
    }
}

// A title too long for the room beside a row's title takes further lines: never cut.
TEST_F(KitTest, MenuPickerShowsALongTitleWholeOnFurtherLines)
{
    // The fixed width of 328 is what makes the long title run out of room; a free window could
    // simply grow to fit it.
    QWidget root;
    root.setFixedWidth(328);
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picker = new MenuPicker;
    picker->setOptions({{"code", "AI and code editors only"}, {"always", "Always"}});
    std::string stored = "code";
    picker->bind([&stored] { return stored; }, [](const std::string&) {});
    auto* row = new SettingRow("paperclip", Design::Role::orange, QStringLiteral("Include what you copy"), picker);
    layout->addWidget(row);
    test::showInPanel(root);
    // Measured from the 12-point design font, so that two lines mean the same whatever font the
    // machine supplies.
    const int line = QFontMetrics(Design::font(12)).height();
    EXPECT_LT(picker->width(), picker->sizeHint().width());
    EXPECT_GE(picker->heightForWidth(picker->width()), 2 * line);
    EXPECT_GE(picker->height(), picker->heightForWidth(picker->width()));
    EXPECT_LE(picker->geometry().bottom(), row->height());

    // Going from the long title to a short one checks the way back: the picker returns to its
    // one-line width and the row gives up the extra height, down to 40.
    stored = "always";
    picker->refresh();
    // The refresh changes the size the picker asks for; the row's height follows only when the
    // layout has run again.
    test::settle();
    EXPECT_EQ(picker->width(), picker->sizeHint().width()) << "a short title takes one line";
    EXPECT_EQ(row->height(), 40);
}

TEST_F(KitTest, ChipRemovesThroughItsButton)
{
    int removed = 0;
    Chip chip(QStringLiteral("Tamblor"), [&removed] { ++removed; });
    test::showInPanel(chip);
    EXPECT_EQ(chip.removeButton()->toolTip(), QStringLiteral("Remove"));
    // A click on the chip itself must change nothing, so that a word is not lost by a stray click.
    test::click(&chip);
    EXPECT_EQ(removed, 0) << "only the button removes";
    test::click(chip.removeButton());
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(chip.textLabel()->x(), 9);
}

TEST_F(KitTest, TextFollowsThePanelsAppearance)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* secondary = new TextLabel(QStringLiteral("note"), 11, QFont::Normal, Design::Role::secondary);
    auto* primary = new TextLabel(QStringLiteral("title"));
    layout->addWidget(secondary);
    layout->addWidget(primary);
    test::showInPanel(root, Design::Appearance::light);
    EXPECT_EQ(secondary->textColor(), Design::colors(Design::Appearance::light).secondary);
    EXPECT_EQ(primary->textColor(), Design::colors(Design::Appearance::light).primary);

    // Applied to the root after its labels are in place: they have to change colour where they
    // are, without being made anew.
    Design::apply(root, Design::Appearance::dark);
    EXPECT_EQ(secondary->textColor(), Design::colors(Design::Appearance::dark).secondary);
    EXPECT_EQ(primary->textColor(), Design::colors(Design::Appearance::dark).primary);

    // A label made elsewhere and moved into the panel takes its appearance.
    auto* late = new TextLabel(QStringLiteral("late"), 11, QFont::Normal, Design::Role::tertiary);
    // The label starts without a parent and joins the dark panel here. Its colour is read with no
    // event pass in between, so it must be taken on joining, not at a later repaint.
    layout->addWidget(late);
    EXPECT_EQ(late->textColor(), Design::colors(Design::Appearance::dark).tertiary);
}

TEST_F(KitTest, CardAndDividerDrawTheDesignColours)
{
    for (const Design::Appearance appearance : {Design::Appearance::light, Design::Appearance::dark}) {
        QWidget root;
        root.setFixedWidth(200);
        auto* layout = new QVBoxLayout(&root);
        auto* card = new Card(0);
        auto* divider = new RowDivider(44);
        // The filler is 40 high and keeps the divider well below y = 20, where the plain card
        // colour is sampled.
        auto* filler = block(10, 40);
        card->addWidget(filler);
        card->addWidget(divider);
        card->addWidget(block(10, 40));
        layout->addWidget(card);
        test::showInPanel(root, appearance);
        const Design::Colors& colors = Design::colors(appearance);
        // Drawn without a background, so a pixel nothing painted on has alpha 0 and the card's own
        // alpha survives for comparison.
        const QImage image = test::snapshot(*card, 1, false);
        // The corner is outside the rounded rectangle; the middle is card colour.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(100, 20), colors.card);
        // The divider: hairline from the inset on, card colour before it.
        const int y = divider->y();
        // x = 20 lies before the inset of 44 and x = 100 beyond it, so the pair shows where the
        // hairline begins.
        EXPECT_EQ(image.pixelColor(20, y), colors.card);
        // The line is painted over the card, which adds to its alpha. The check relies on the card
        // colours being translucent; an opaque card would leave no higher value to reach.
        EXPECT_GT(image.pixelColor(100, y).alpha(), colors.card.alpha());
    }
}

// Every kit view on one page, in both appearances, for a person to look at:
// <build>/test-output/panel/kit-light.png and kit-dark.png.
TEST_F(KitTest, GalleryPicturesInBothAppearances)
{
    // Kept until the end so the two appearances can be compared. The checks cover only the
    // pictures' size and that they differ; how they look is left to the person.
    std::vector<QImage> pictures;
    for (const Design::Appearance appearance : {Design::Appearance::light, Design::Appearance::dark}) {
        QWidget page;
        page.setFixedWidth(360);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(12);

        auto* group
            = new SettingsGroup(QStringLiteral("Recording"), QStringLiteral("What happens while you hold the key"));
        auto* card = new Card(0);
        auto* picker = new MenuPicker;
        picker->setOptions({{"auto", "Automatic"}, {"system", "System default"}});
        // The bindings on this page return fixed values and ignore changes, since nothing here is
        // operated.
        picker->bind([] { return std::string("auto"); }, [](const std::string&) {});
        card->addWidget(new SettingRow("mic", Design::Role::red, QStringLiteral("Microphone"), picker));
        card->addWidget(new RowDivider);
        auto* toggle = new ToggleNoteRow("pencil", Design::Role::orange, QStringLiteral("Edit by voice"),
            QStringLiteral("Hold Ctrl with the key to rewrite the selected text."));
        toggle->bind([] { return true; }, [](bool) {});
        card->addWidget(toggle);
        card->addWidget(new RowDivider);
        card->addWidget(new NavigationRow(
            "sparkles", Design::Role::purple, QStringLiteral("AI cleanup"), QStringLiteral("Claude Haiku 4.5")));
        group->addWidget(card);
        column->addWidget(group);

        column->addWidget(new SectionTitle(QStringLiteral("Shortcuts"), QStringLiteral("Hold, tap or combine")));
        column->addWidget(new ShortcutRow({QStringLiteral("Right Alt")}, QStringLiteral("Hold to dictate")));
        column->addWidget(new ShortcutRow(
            {QStringLiteral("Right Alt"), QStringLiteral("Right Alt")}, QStringLiteral("Tap twice for hands-free")));

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(new PillButton(QStringLiteral("Copy"), "doc.on.clipboard"));
        buttons->addWidget(new PillButton(QStringLiteral("Retry"), "return", {}, true));
        buttons->addWidget(
            new PlainButton(QStringLiteral("Back"), 12, QFont::Normal, Design::Role::accent, "chevron.left"));
        buttons->addStretch(1);
        // The buttons have no parent until the row joins the page's column here, which hands them
        // to the page.
        column->addLayout(buttons);

        auto* words = new QWidget;
        auto* flow = new FlowLayout(6, words);
        for (const char* word : {"Tamblor", "whisper.cpp", "Kubernetes", "PipeWire", "X11", "OpenRouter"})
            flow->addWidget(new Chip(QString::fromUtf8(word), [] {}));
        column->addWidget(words);

        test::showInPanel(page, appearance);
        // Twice the scale gives sharper pictures: two pixels per point in each direction, hence
        // the size check that follows.
        const QImage image = test::snapshot(page, 2);
        EXPECT_EQ(image.size(), page.size() * 2);
        image.save(QString::fromStdString(
            (test::pictureFolder() / (appearance == Design::Appearance::light ? "kit-light.png" : "kit-dark.png"))
                .string()));
        pictures.push_back(image);
    }
    // Equal pictures would mean that the appearance never reached the views.
    EXPECT_NE(pictures[0], pictures[1]);
}

} // namespace
} // namespace tamblor
