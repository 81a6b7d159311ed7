// The app-styles page offscreen on temporary XDG folders: which keys have icons (desktop-file id,
// window class, name, the "Code" alias), labels, order, and the whole-object patches it sends.
#include "FakePanelActions.h"
#include "ViewTestSupport.h"

#include "panel/PanelModel.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppIcons.h"
#include "panel/pages/AppStyleRow.h"
#include "panel/pages/AppStylesView.h"
#include "panel/pages/HistoryView.h"
#include "settings/DictationHistory.h"
#include "platform/linux/XdgApplicationIndex.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"

#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tamblor {
namespace {

namespace fs = std::filesystem;

TEST(AppStyleLabels, KeysAndPatterns)
{
    // A trailing star makes a key a pattern: its vendor part becomes the name, so com.jetbrains.*
    // and jetbrains-* give the same label. Without the star the key is shown as it is, even
    // com.google. with its last dot. Case is normalised (APPLE* gives Apple), each word gets a
    // capital, and a bare star leaves an empty name before " apps".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Slack", "Slack"},
        {"org.gnome.TextEditor", "org.gnome.TextEditor"},
        {"com.jetbrains.*", "JetBrains apps"},
        {"jetbrains-*", "JetBrains apps"},
        {"com.microsoft.*", "Microsoft apps"},
        {"com.google.", "com.google."},
        {"org.mozilla.*", "Mozilla apps"},
        {"APPLE*", "Apple apps"},
        {"*", " apps"},
        {"com.big vendor.*", "Big Vendor apps"},
    };
    for (const auto& [key, label] : cases)
        EXPECT_EQ(AppStyleRow::label(key), label) << key;
    EXPECT_EQ(AppStyleRow::styleTitle("formal"), "Formal");
}

// Builds a small desktop in a temporary folder: application entries, an icon theme and loose
// pictures. An index over that folder is handed to AppIcons, which the page's rows and the tests
// both ask, while changes made on the page are recorded by the actions object.
class AppStylesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void SetUp() override
    {
        root = fs::path(folder.path().toStdString());
        apps = root / "data" / "applications";
        fs::create_directories(apps);
        const fs::path theme = root / "data" / "icons" / "hicolor";
        fs::create_directories(theme / "48x48" / "apps");
        // Qt finds a theme's folders through index.theme, so the one folder in use has to be
        // listed here with the size the pictures have.
        Files::writeAtomically(theme / "index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        picture(theme / "48x48" / "apps" / "org.gnome.TextEditor.png");
        picture(theme / "48x48" / "apps" / "kitty.png");
        picture(root / "vscode.png");
        // Named by no entry below, so an icon for its path could come only from opening the key as
        // a file.
        picture(root / "loose.png");
        entry("org.gnome.TextEditor", "Name=Text Editor\nIcon=org.gnome.TextEditor\n");
        entry("kitty", "Name=kitty\nStartupWMClass=KittyTerm\nIcon=kitty\n");
        entry("com.visualstudio.code", "Name=Visual Studio Code\nIcon=" + (root / "vscode.png").string() + "\n");
        entry("com.slack.Slack", "Name=Slack\nIcon=no-such-icon\n");
        entry("jetbrains-idea", "Name=IntelliJ IDEA\nStartupWMClass=jetbrains-idea\nIcon=kitty\n");
        // These settings hold for the whole process. They replace the search path, which keeps the
        // machine's own theme folders out of the results.
        QIcon::setThemeSearchPaths({QString::fromStdString((root / "data" / "icons").string())});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        index = std::make_unique<XdgApplicationIndex>(std::vector<fs::path>{apps}, "C");
        AppIcons::use(index.get());
        model.setActions(&actions);
    }

    // AppIcons was given a bare pointer to index. It is taken back here because the fixture's
    // members are destroyed after TearDown().
    void TearDown() override { AppIcons::use(nullptr); }

    static void picture(const fs::path& file)
    {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    }

    void entry(const std::string& id, const std::string& keys)
    {
        Files::writeAtomically(apps / (id + ".desktop"), "[Desktop Entry]\nType=Application\nExec=true\n" + keys);
    }

    // The page is made on first use, so a test can fill the model before the view is built and see
    // what a fresh page shows; later calls return the same one.
    AppStylesView& page()
    {
        if (!view) {
            view = std::make_unique<AppStylesView>(model, scheduler);
            test::showInPanel(*view);
        }
        return *view;
    }

    // Replaces the whole map and runs the change notice, so an existing page is up to date when
    // this returns.
    void rules(std::map<std::string, std::string> styles)
    {
        model.set(&PanelModel::State::appStyles, std::move(styles));
        scheduler.runPending();
    }

    AppStyleRow* row(const std::string& key)
    {
        return page().findChild<AppStyleRow*>(QString::fromStdString("appStyle:" + key));
    }

    QTemporaryDir folder;
    fs::path root;
    fs::path apps;
    std::unique_ptr<XdgApplicationIndex> index;
    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    FakePanelActions actions;
    // Declared last so that it is destroyed first, while the model and scheduler it was built on
    // still exist.
    std::unique_ptr<AppStylesView> view;
};

TEST_F(AppStylesTest, IconsComeOnlyFromTheApplicationIndex)
{
    const std::string loose = (root / "loose.png").string();
    struct Case {
        std::string key;
        bool hasIcon;
    };
    const std::vector<Case> cases{
        {"org.gnome.TextEditor", true}, // desktop-file id, theme icon
        {"org.gnome.texteditor", true}, // id ignoring case
        {"KittyTerm", true}, // window class
        {"Text Editor", true}, // name
        {"Code", true}, // through the alias, icon by absolute path
        {"Visual Studio Code", true},
        {"Slack", false}, // an entry whose icon is nowhere
        {"com.jetbrains.*", false}, // a pattern names no application
        {"jetbrains-*", false},
        {"jetbrains-idea", true},
        {"Not Here", false},
        {"../applications/kitty", false}, // a key is never a path
        {"../../data/applications/kitty.desktop", false},
        {loose, false},
        {"/usr/share/applications/kitty.desktop", false},
    };
    // The two relative keys would lead from the applications folder to kitty.desktop, one of them
    // once the suffix is added, and loose is a real picture: a lookup that joined or opened the
    // key would find something. jetbrains-idea is installed, yet jetbrains-* gets no icon, so the
    // star isn't matched against ids.
    for (const Case& c : cases)
        EXPECT_EQ(AppIcons::icon(c.key).has_value(), c.hasIcon) << c.key;

    // Answers are kept: a removed application keeps its first answer.
    fs::remove(apps / "kitty.desktop");
    EXPECT_TRUE(AppIcons::icon("KittyTerm").has_value());
}

TEST_F(AppStylesTest, SectionsSortedIgnoringCaseWithLabelsAndTheExtraStyle)
{
    rules({{"Text Editor", "formal"}, {"mail", "casual"}, {"Mail", "formal"}, {"iTerm2", "code"}, {"Ghostty", "code"},
        {"com.jetbrains.*", "code"}, {"KittyTerm", "shouty"}, {"../x", "casual"}});
    EXPECT_EQ(AppStylesView::installed(model->appStyles), (std::vector<std::string>{"KittyTerm", "Text Editor"}));
    // Plain byte order would put Ghostty and Mail ahead of com.jetbrains.*, since capitals come
    // first. Ignoring case, they fall in among the others.
    const auto others = AppStylesView::notInstalled(model->appStyles);
    ASSERT_EQ(others.size(), 6u);
    EXPECT_EQ(others[0], "../x");
    EXPECT_EQ(others[1], "com.jetbrains.*");
    EXPECT_EQ(others[2], "Ghostty");
    EXPECT_EQ(others[3], "iTerm2");
    // The two keys are equal when case is ignored, so either order is accepted.
    EXPECT_TRUE((others[4] == "mail" && others[5] == "Mail") || (others[4] == "Mail" && others[5] == "mail"));

    EXPECT_NE(page().findChild<QWidget*>(QStringLiteral("installedSection")), nullptr);
    EXPECT_EQ(AppStyleRow::labelText(row("com.jetbrains.*")), QStringLiteral("JetBrains apps"));
    EXPECT_EQ(AppStyleRow::labelText(row("../x")), QStringLiteral("../x"));
    EXPECT_EQ(row("com.jetbrains.*")->findChild<QWidget*>(QStringLiteral("label"))->toolTip(),
        QStringLiteral("com.jetbrains.*"));
    EXPECT_NE(row("com.jetbrains.*")->findChild<QWidget*>(QStringLiteral("placeholderIcon")), nullptr);
    EXPECT_NE(row("Text Editor")->findChild<QWidget*>(QStringLiteral("appIcon")), nullptr);
    // A style that is none of the five stays on offer.
    std::vector<std::string> offered;
    for (const auto& option : row("KittyTerm")->styleMenu()->options())
        offered.push_back(option.id);
    EXPECT_EQ(offered, (std::vector<std::string>{"standard", "casual", "formal", "code", "prompt", "shouty"}));
    EXPECT_EQ(row("KittyTerm")->styleMenu()->current(), "shouty");
    EXPECT_EQ(row("Ghostty")->styleMenu()->options().size(), 5u);
    EXPECT_EQ(page().findChild<TextLabel*>(QStringLiteral("appStylesNote"))->text(),
        QStringLiteral("How text is written in each app. Apps not listed use the default style (Standard)."));
}

TEST_F(AppStylesTest, EveryChangeIsOneWholeObjectPatch)
{
    rules({{"Ghostty", "code"}, {"KittyTerm", "shouty"}});
    row("KittyTerm")->styleMenu()->click();
    QMenu* menu = row("KittyTerm")->styleMenu()->openMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Casual"))
            action->trigger();
    }
    ASSERT_EQ(actions.patchLists.size(), 1u);
    // Ghostty is sent along unchanged: leaving a key out of the object is how a rule is removed,
    // as the next patch shows.
    EXPECT_EQ(FakePanelActions::describe(actions.patchLists[0]),
        R"(cleanup.appStyles={"Ghostty":"code","KittyTerm":"casual"})");

    // The recorded patch is not applied to the model, so KittyTerm is still shouty here, not
    // casual, and the new patch is built from that.
    test::click(row("Ghostty")->removeButton());
    EXPECT_EQ(FakePanelActions::describe(actions.patchLists.back()), R"(cleanup.appStyles={"KittyTerm":"shouty"})");

    rules({{"Ghostty", "code"}});
    test::click(row("Ghostty")->removeButton());
    EXPECT_EQ(FakePanelActions::describe(actions.patchLists.back()), "cleanup.appStyles={}");
    rules({});
    EXPECT_NE(page().findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
    EXPECT_EQ(page().findChild<QWidget*>(QStringLiteral("installedSection")), nullptr);

    test::click(page().findChild<QWidget*>(QStringLiteral("addApp")));
    EXPECT_EQ(actions.operations().back(), "panelChooseAppForStyle");
}

TEST_F(AppStylesTest, AddTheAppInFront)
{
    using Rules = std::map<std::string, std::string>;
    EXPECT_EQ(AppStylesView::addFrontAppTitle(std::nullopt, {}), std::nullopt);
    // A rule for the name itself, whatever its case, leaves nothing to offer. A pattern for the
    // same application doesn't count, since the name can still get a rule of its own.
    EXPECT_EQ(AppStylesView::addFrontAppTitle("Slack", Rules{{"slack", "casual"}}), std::nullopt);
    EXPECT_EQ(AppStylesView::addFrontAppTitle("Slack", Rules{{"com.slack.*", "casual"}}), "Add Slack");
    EXPECT_EQ(AppStylesView::addFrontAppTitle("Tom & <b>Jerry</b>", Rules{}), "Add Tom & <b>Jerry</b>");

    model.modify([](PanelModel::State& state) {
        state.frontAppName = "Slack";
        state.frontAppStyle = "casual"; // from the pattern
        state.appStyles = {{"com.slack.*", "casual"}};
    });
    scheduler.runPending();
    auto* add = page().findChild<PillButton*>(QStringLiteral("addFrontApp"));
    ASSERT_FALSE(add->isHidden());
    EXPECT_EQ(add->text(), QStringLiteral("Add Slack"));
    test::click(add);
    ASSERT_EQ(actions.patchLists.size(), 1u);
    // The new rule starts with the style in force for the application, here casual from the
    // pattern, and the pattern stays. Slack comes first because capitals sort before small letters
    // in the map.
    EXPECT_EQ(FakePanelActions::describe(actions.patchLists[0]),
        R"(cleanup.appStyles={"Slack":"casual","com.slack.*":"casual"})");

    // A name is plain text: no mnemonic shortcut from its "&".
    model.set(&PanelModel::State::frontAppName, std::optional<std::string>("Tom & Jerry"));
    scheduler.runPending();
    EXPECT_EQ(add->text(), QStringLiteral("Add Tom & Jerry"));
    EXPECT_TRUE(add->shortcut().isEmpty());

    model.set(&PanelModel::State::frontAppName, std::optional<std::string>("Slack"));
    rules({{"SLACK", "formal"}});
    EXPECT_TRUE(add->isHidden());
    // With no actions set a click has nobody to ask: it must pass quietly, and the count stays at
    // the one patch from above.
    model.setActions(nullptr);
    test::click(row("SLACK")->removeButton());
    EXPECT_EQ(actions.patchLists.size(), 1u);
}

// The history page's rows ask the same index: by the app's id, else by its name.
TEST_F(AppStylesTest, HistoryRowsShowTheAppIcon)
{
    DictationHistory history(root / "history.json");
    const auto now = scheduler.wallNow();
    // The name Editor matches no entry, so this row's icon can come only from the id; the next one
    // has an empty id and must go by its name.
    history.add("by id", std::nullopt, "Editor", "org.gnome.TextEditor", now);
    history.add("by name", std::nullopt, "Text Editor", "", now);
    history.add("unknown", std::nullopt, "Nobody", "", now);
    HistoryView page(model, scheduler, history, Calendar("UTC", Calendar::Weekday::Monday), 560, "en_US");
    test::showInPanel(page);
    // Goes from a dictation's text to its id and from there to the row's object name. The separate
    // answers "no entry" and "no row" tell a missing row from a missing icon when a check fails.
    const auto iconOf = [&](const std::string& text) -> std::string {
        for (const SavedDictation& entry : history.entries()) {
            if (entry.text != text)
                continue;
            QWidget* row = page.findChild<QWidget*>("history:" + entry.id.toString(QUuid::WithoutBraces));
            if (!row)
                return "no row";
            return row->findChild<QWidget*>(QStringLiteral("appIcon")) ? "icon" : "placeholder";
        }
        return "no entry";
    };
    EXPECT_EQ(iconOf("by id"), "icon");
    EXPECT_EQ(iconOf("by name"), "icon");
    EXPECT_EQ(iconOf("unknown"), "placeholder");
}

} // namespace
} // namespace tamblor
