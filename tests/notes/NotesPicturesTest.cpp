/*
 * Renders the notes views to PNG files for people to look at, and checks that the symbols they use
 * exist in the built-in icon list. SetUp fills one model and inbox with entries of different
 * kinds, and the views in a test share them. A test brings a view into a state, lets it settle,
 * and hands it to save and mostly to expectKnownSymbols as well. The look itself is not compared
 * with anything: a test fails when a picture cannot be made or written, or a symbol is unknown.
 */
#include "notes/NotesViewFixture.h"
#include "notes/views/LatestNoteCard.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NotesSettingsCard.h"
#include "notes/views/NotesTab.h"
#include "notes/views/NotesViewSupport.h"
#include "notes/views/NotesWindowView.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SymbolView.h"
#include "pill/Icons.h"
#include "TestPaths.h"

#include <fmt/format.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using testing::makeOutput;

// Pictures of the notes views in their main states, light and dark, at scale 1 and 2, left in
// <build>/test-output/notes for a person to look at; and every symbol they draw is a real one.
class NotesPicturesTest : public NotesViewFixture {
protected:
    void SetUp() override
    {
        // The base has to run first, because the lines below already use its model and inbox.
        NotesViewFixture::SetUp();
        connectNotesModel();
        model.modify([](PanelModel::State& state) {
            state.noteHotkeyName = "Right Ctrl";
            state.noteHotkeyIsDefault = true;
            state.notesCustomActions = {{.name = "Email to client", .instruction = "A short email", .model = ""}};
        });
        InboxEntry planning = note("We should plan the launch for next week and tell Anna.", now - 1h, "Launch plans");
        planning.outputs = {makeOutput("Structured", "## Launch\n- Plan for next week\n- Tell Anna"),
            makeOutput("Dates & deadlines", "- Next week: launch")};
        // Marks the outputs as older than the text, so that the pictures include that state.
        planning.outputsOutdated = true;
        noteID = add(planning);
        // Tags in the text would stand out in the picture if a view took them for markup. At 26
        // hours old, the entry also falls on an earlier day than the other two.
        add(caught("<b>caught</b> words in a terminal", "Terminal", now - 26h, true));
        add(note("Shopping: milk, eggs, bread", now - 3h));
        turn();
    }

    static std::filesystem::path folder()
    {
        // The folder is made on demand and an existing one is kept, so a new run replaces the
        // pictures of the same name.
        const std::filesystem::path folder = std::filesystem::path(tamblor::testBinaryDir()) / "test-output" / "notes";
        std::filesystem::create_directories(folder);
        return folder;
    }

    void save(QWidget& widget, const std::string& name)
    {
        for (const auto appearance : {Design::Appearance::light, Design::Appearance::dark}) {
            Design::apply(widget, appearance);
            settle();
            for (const double scale : {1.0, 2.0}) {
                const QImage image = snapshot(widget, scale);
                // The scale is cut to a whole number for the name, so 1.5 would overwrite the
                // picture for 1.
                const std::string file = fmt::format(
                    "{}-{}@{}x.png", name, appearance == Design::Appearance::light ? "light" : "dark", int(scale));
                EXPECT_TRUE(image.save(QString::fromStdString((folder() / file).string()))) << file;
                EXPECT_FALSE(image.isNull());
            }
        }
    }

    // Every symbol the widget tree draws is in the icon list (none falls back).
    static void expectKnownSymbols(const QWidget& root)
    {
        // The search covers the whole tree, including children that are hidden at the moment, so a
        // symbol is checked even if it is not in the picture.
        std::vector<std::string> symbols;
        for (auto* view : root.findChildren<SymbolView*>())
            symbols.push_back(view->symbol());
        for (auto* button : root.findChildren<PlainButton*>()) {
            // A plain button may carry text alone, so an empty symbol is skipped here. The other
            // kinds of widget are collected without this test.
            if (!button->symbol().empty())
                symbols.push_back(button->symbol());
        }
        for (auto* pill : root.findChildren<PillButton*>())
            symbols.push_back(pill->symbol());
        for (auto* icon : root.findChildren<RowIcon*>())
            symbols.push_back(icon->icon());
        for (const std::string& symbol : symbols)
            EXPECT_TRUE(Icons::builtIn().has(symbol)) << symbol;
    }

    // The planning note, which has a title, two outputs and the outdated mark; set in SetUp.
    QUuid noteID;
};

TEST_F(NotesPicturesTest, WindowTabCardAndSettings)
{
    // Set before the window is built, so it comes up with the note already open.
    model.set(&PanelModel::State::openNoteID, noteID);
    NotesWindowView window(model, *inbox, scheduler);
    window.resize(980, 720);
    window.show();
    turn();
    save(window, "window-note");
    expectKnownSymbols(window);

    // The index is not checked, so the open note must give the window at least three tabs.
    window.detail()->tabButtons()[2]->click();
    settle();
    save(window, "window-output");
    expectKnownSymbols(window);

    NotesTab tab(model, *inbox, scheduler);
    tab.setFixedSize(360, 900);
    tab.show();
    turn();
    save(tab, "tab-note");
    // Clearing the open note in the shared model is what takes the tab from the note back to the
    // list, after a turn.
    model.set(&PanelModel::State::openNoteID, std::nullopt);
    turn();
    save(tab, "tab-list");
    expectKnownSymbols(tab);

    LatestNoteCard card(model, *inbox, scheduler);
    // The card's height follows from its width, so it is asked for at the same 340 used here.
    card.resize(340, card.heightForWidth(340));
    card.show();
    settle();
    save(card, "latest-note-card");
    expectKnownSymbols(card);

    NotesSettingsCard settings(model);
    settings.resize(420, 560);
    settings.show();
    settle();
    save(settings, "settings-card");
    expectKnownSymbols(settings);

    // The symbols of the push buttons.
    for (const char* symbol : {"plus", "stop.circle.fill", "mic.badge.plus", "note.text.badge.plus"})
        EXPECT_TRUE(Icons::builtIn().has(symbol)) << symbol;
}

TEST_F(NotesPicturesTest, CaughtEntryAndEmptyWindow)
{
    NotesWindowView window(model, *inbox, scheduler);
    window.resize(900, 600);
    window.show();
    turn();
    // The index follows the store's own order, so changing the entries in SetUp can change which
    // one is pictured.
    window.select(inbox->entries()[1].id);
    settle();
    save(window, "window-caught");
    expectKnownSymbols(window);
    // The store is emptied while an entry is selected, so the window must let go of that entry
    // before the next picture.
    inbox->setEntries({});
    turn();
    save(window, "window-empty");
}

} // namespace
} // namespace tamblor::test
