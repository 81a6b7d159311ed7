// Removing a speech model from the panel: real files, the real whisper-server on generated models,
// the freedesktop.org trash in a private data folder.
#include "app/AppTestSupport.h"

#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "app/SpeechModelActions.h"
#include "panel/PanelModel.h"
#include "panel/ViewTestSupport.h"
#include "panel/home/SpeechModelRowView.h"
#include "panel/kit/TextLabel.h"
#include "recognition/WhisperServer.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <QAbstractButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace tamblor;
using namespace tamblor::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The table is built before a fixture has its folders, so paths are written with placeholders,
// which expand() fills in once the test runs.
struct ResolvedCase {
    const char* name;
    std::string localModel; // the setting; {models} and {elsewhere} are replaced
    std::vector<std::string> modelFiles; // in the models folder
    bool bundledCopy; // a copy of the English model ships with the program
    std::string shown; // the row's file ({models}/…, {elsewhere}/…, {bundled}/…)
    bool removable;
};

// GoogleTest finds this function by the argument's type and uses it to print the case by name in
// messages; otherwise it would show the raw bytes of the struct.
void PrintTo(const ResolvedCase& row, std::ostream* out)
{
    *out << row.name;
}

class ResolvedFiles : public ::testing::TestWithParam<ResolvedCase> {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        root = TestHome::get().root;
        places.modelsDir = root / "models";
        places.bundledModelsDir = root / "bundled";
        // Left from an earlier case of this process.
        for (const char* folder : {"models", "bundled", "elsewhere"})
            std::filesystem::remove_all(root / folder);
        std::filesystem::create_directories(places.modelsDir);
        std::filesystem::create_directories(*places.bundledModelsDir);
        std::filesystem::create_directories(root / "elsewhere");
    }

    // Replaces the first occurrence of each placeholder: "{models}/../elsewhere/mine.bin" becomes
    // "<root>/models/../elsewhere/mine.bin". The ".." stays as it is, and a plain model name such
    // as "medium.en" comes back unchanged.
    std::string expand(std::string text) const
    {
        for (const auto& [name, folder] : {std::pair<std::string, std::filesystem::path>{"{models}", places.modelsDir},
                 {"{elsewhere}", root / "elsewhere"}, {"{bundled}", *places.bundledModelsDir}}) {
            if (const auto at = text.find(name); at != std::string::npos)
                text.replace(at, name.size(), folder.string());
        }
        return text;
    }

    std::filesystem::path root;
    SpeechPlaces places;
};

TEST_P(ResolvedFiles, RemoveOffersOnlyTheFileTheRowShowsInsideTheModelsFolder)
{
    const ResolvedCase& row = GetParam();
    for (const std::string& file : row.modelFiles)
        Files::writeAtomically(places.modelsDir / file, "model");
    // Written in every case, so that a path to this file is refused for where it lies and not
    // because the file is missing.
    Files::writeAtomically(root / "elsewhere" / "mine.bin", "model");
    if (row.bundledCopy)
        Files::writeAtomically(*places.bundledModelsDir / SpeechModel::english().fileName(), "model");
    Config::Transcription transcription;
    transcription.localModel = expand(row.localModel);

    const auto shown = SpeechModelActions::resolvedFile(SpeechModel::english(), transcription, places);
    EXPECT_EQ(shown, std::filesystem::path(expand(row.shown)));
    const auto removable = SpeechModelActions::removableFile(SpeechModel::english(), transcription, places);
    // Remove either offers the very file the row shows or nothing. It must not fall back to
    // another file, such as the English model that also lies in the folder in the "aPathElsewhere"
    // case.
    EXPECT_EQ(removable, row.removable ? std::optional(shown) : std::nullopt);
}

// In "aPathThatLeavesTheFolder" the path begins with the models folder as text but leads out of
// it, so comparing the beginnings of paths isn't enough. In "noFile" the row still shows the place
// in the models folder where the model would be, though there is nothing to remove. The case names
// become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table,
    ResolvedFiles,
    ::testing::Values(ResolvedCase{"theModelItself", "small.en-q8_0", {"ggml-small.en-q8_0.bin"}, false,
                          "{models}/ggml-small.en-q8_0.bin", true},
        // The setting names another model: the row shows (and Remove moves) that file, not the
        // built-in model's name.
        ResolvedCase{"anotherModelInTheFolder", "medium.en", {"ggml-medium.en.bin", "ggml-small.en-q8_0.bin"}, false,
            "{models}/ggml-medium.en.bin", true},
        ResolvedCase{
            "aPathElsewhere", "{elsewhere}/mine.bin", {"ggml-small.en-q8_0.bin"}, false, "{elsewhere}/mine.bin", false},
        ResolvedCase{"aPathThatLeavesTheFolder", "{models}/../elsewhere/mine.bin", {}, false,
            "{models}/../elsewhere/mine.bin", false},
        ResolvedCase{"aBundledFile", "small.en-q8_0", {}, true, "{bundled}/ggml-small.en-q8_0.bin", false},
        ResolvedCase{"noFile", "small.en-q8_0", {}, false, "{models}/ggml-small.en-q8_0.bin", false}),
    [](const ::testing::TestParamInfo<ResolvedCase>& info) { return std::string(info.param.name); });

TEST(SpeechModelRemoval, TheConfirmationSaysWhenTheLanguageSettingNeedsTheModel)
{
    Config::Transcription transcription;
    transcription.engine = "local";
    transcription.languageMode = "auto";
    EXPECT_EQ(SpeechModelActions::removalText(SpeechModel::german(), transcription),
        "This frees 264 MB. You can download it again any time.\n\nYour language setting (Automatic) uses it, so "
        "dictation won't work until it's downloaded again.");
    // With English set, the German model isn't used, so the second paragraph is left out.
    transcription.languageMode = "english";
    EXPECT_EQ(SpeechModelActions::removalText(SpeechModel::german(), transcription),
        "This frees 264 MB. You can download it again any time.");
    // The language would need this model, but the engine isn't the local one, so removing it
    // doesn't stop dictation.
    transcription.engine = "groq";
    transcription.languageMode = "german";
    EXPECT_EQ(SpeechModelActions::removalText(SpeechModel::german(), transcription),
        "This frees 264 MB. You can download it again any time.");
}

// Builds a small model with the Python script once and keeps it in the build folder for later
// tests and runs.
std::filesystem::path generatedModel(const std::string& name, const char* language)
{
    const auto path = std::filesystem::path(tamblor::testBinaryDir()) / "test-models" / ("ggml-" + name + ".bin");
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(path.parent_path());
        // The process ID gives test processes running side by side a partial file each. The rename
        // puts the finished model in place in one step, so nobody reads half a file under the
        // final name.
        const auto partial = path.string() + "." + std::to_string(::getpid());
        const std::string command = "python3 '" + tamblor::testSourceDir() + "/tests/fixtures/make_test_model.py' '"
            + partial + "' --phrase 'Hello.' --lang " + language;
        // If the script fails, nothing appears at the returned path, and copy_file in SetUp
        // throws.
        if (std::system(command.c_str()) == 0)
            std::filesystem::rename(partial, path);
    }
    return path;
}

class SpeechModelRemovalApp : public ::testing::Test, protected AppFixture {
protected:
    // Qt widgets need an application object before the first of them is made; the panel's rows are
    // widgets.
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void SetUp() override
    {
        // A data folder that doesn't exist yet: the trash is made there all the same.
        trash = home.root / "data";
        // An earlier test may have left a folder here, or the plain file that the failure test
        // puts in its place; remove_all takes away either.
        std::filesystem::remove_all(trash);
        ::setenv("XDG_DATA_HOME", trash.c_str(), 1);
        settleFirstRun();
        // Both models in place as generated, working models.
        for (const auto& [model, language] :
            {std::pair{SpeechModel::english(), "en"}, std::pair{SpeechModel::german(), "de"}}) {
            // Overwriting lets the copy succeed when a model file is still there from the test
            // before, and brings back one that was moved to the trash.
            std::filesystem::copy_file(generatedModel(model.name, language), models() / model.fileName(),
                std::filesystem::copy_options::overwrite_existing);
        }
        // With English as the language, the German model isn't needed by the setting, so the
        // question about removing it comes without the warning.
        Files::writeAtomically(configFile(), R"({"transcription": {"engine": "local", "languageMode": "english"}})");
        start();
    }
    // The variable belongs to the whole process, so it would otherwise reach the tests that run
    // afterwards.
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    std::filesystem::path models() const { return home.config / "models"; }
    // Starts a server on one of the generated models and returns once it is ready. The detached
    // call runs on while the loop below drives it. A failed ASSERT leaves only this helper, so the
    // caller has to check for itself that the server is running.
    void serve(WhisperServer& server, const SpeechModel& model)
    {
        server
            .prepare((std::filesystem::path(tamblor::testPartsDir()) / "whisper-server").string(),
                (models() / model.fileName()).string(), 1, 10)
            .detach();
        ASSERT_TRUE(runWithClockUntil([&] { return server.isReady(); }));
    }

    // The full row of a model on the panel's Settings page; null when the page shows none.
    SpeechModelRowView* settingsRow(const std::string& id) const
    {
        if (!app->partsForTests().popoverHost->popover())
            return nullptr;
        for (SpeechModelRowView* row :
            app->partsForTests().popoverHost->popover()->findChildren<SpeechModelRowView*>()) {
            // The panel can hold a compact row for the same model as well; only the full one is
            // wanted here.
            if (!row->compact() && row->row().id == id)
                return row;
        }
        return nullptr;
    }

    // The private data folder, not the trash itself, which is the "Trash" folder below it.
    std::filesystem::path trash;
};

TEST_F(SpeechModelRemovalApp, RemovingTheMultilingualModelStopsOnlyItsServerAndTrashesItsFile)
{
    // Both servers have to be running, or the test couldn't tell stopping one from stopping both.
    serve(app->partsForTests().englishServer, SpeechModel::english());
    serve(app->partsForTests().multilingualServer, SpeechModel::german());
    const int englishPID = app->partsForTests().englishServer.runningPID();
    ASSERT_NE(englishPID, 0);
    ASSERT_NE(app->partsForTests().multilingualServer.runningPID(), 0);

    // The number is the index of the button to press: 0 is "Move to Trash", 1 is "Cancel".
    alerts.script({0});
    app->partsForTests().panelActions.speechModels.remove("small-q8_0");
    // The removal isn't finished when remove() returns, so the test drives the clock and the event
    // loop until the file is gone.
    ASSERT_TRUE(runWithClockUntil([&] { return !std::filesystem::exists(models() / "ggml-small-q8_0.bin"); }));
    scheduler.runPending();

    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Remove the German speech model?");
    EXPECT_EQ(alerts.shown()[0].informativeText, "This frees 264 MB. You can download it again any time.");
    EXPECT_THAT(alerts.shown()[0].buttons, ElementsAre("Move to Trash", "Cancel"));
    EXPECT_EQ(app->partsForTests().multilingualServer.runningPID(), 0);
    // The same process ID shows that the English server ran on and wasn't stopped and started
    // again.
    EXPECT_EQ(app->partsForTests().englishServer.runningPID(), englishPID);
    EXPECT_TRUE(app->partsForTests().englishServer.isReady());
    EXPECT_TRUE(std::filesystem::exists(trash / "Trash" / "files" / "ggml-small-q8_0.bin"));
    // The freedesktop.org trash keeps the file itself in files/ and a note of the same name plus
    // .trashinfo in info/. Its Path line holds the original place, which a file manager needs to
    // restore the file.
    const std::string info = Files::read(trash / "Trash" / "info" / "ggml-small-q8_0.bin.trashinfo");
    EXPECT_THAT(info, ::testing::HasSubstr("Path=" + (models() / "ggml-small-q8_0.bin").string()));
    EXPECT_EQ(log.containing("[INFO] Speech model ggml-small-q8_0.bin moved to the Trash").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(models() / "ggml-small.en-q8_0.bin"));
}

TEST_F(SpeechModelRemovalApp, CancellingOrAFileOutsideTheModelsFolderRemovesNothing)
{
    // Cancelled: the file and its server stay.
    alerts.script({1});
    app->partsForTests().panelActions.speechModels.remove("small.en-q8_0");
    scheduler.runPending();
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(models() / "ggml-small.en-q8_0.bin"));

    // The setting points outside the models folder: no confirmation, nothing moved, logged.
    const auto outside = home.root / "my-model.bin";
    Files::writeAtomically(outside, "model");
    // From here on the English model's row stands for the outside file. Neither that file nor the
    // unused model in the folder may be removed.
    ASSERT_TRUE(app->applyConfigPatches({{{"transcription", "localModel"}, outside.string()}}));
    app->partsForTests().panelActions.speechModels.remove("small.en-q8_0");
    scheduler.runPending();
    // The list still holds the cancelled question, so a count of 1 means that no new one was
    // asked.
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::exists(models() / "ggml-small.en-q8_0.bin"));
    EXPECT_EQ(
        log.containing("[INFO] Speech model small.en-q8_0: no file of it in the models folder to remove").size(), 1u);
    // Not even an empty trash folder is made when nothing is moved.
    EXPECT_FALSE(std::filesystem::exists(trash / "Trash"));

    // An unknown name does nothing at all.
    app->partsForTests().panelActions.speechModels.remove("large-v3");
    scheduler.runPending();
    EXPECT_EQ(alerts.shown().size(), 1u);
}

} // namespace

namespace {

TEST_F(SpeechModelRemovalApp, AFileThatCantBeTrashedStaysAndTheFailureIsShown)
{
    // A file where the data folder should be: there is no trash to move to.
    Files::writeAtomically(trash, "not a folder");
    // Two answers are needed: the first confirms the removal, the second closes the message about
    // its failure.
    alerts.script({0, 0});
    app->partsForTests().panelActions.speechModels.remove("small.en-q8_0");
    ASSERT_TRUE(runWithClockUntil([&] { return alerts.shown().size() == 2; }));
    EXPECT_EQ(alerts.shown()[1].message, "Couldn't remove the model");
    EXPECT_EQ(alerts.shown()[1].informativeText, "There is no folder for the trash.");
    EXPECT_EQ(
        log.containing("[ERROR] Couldn't remove ggml-small.en-q8_0.bin: There is no folder for the trash.").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(models() / "ggml-small.en-q8_0.bin"));
}

} // namespace

namespace {

// The user's way there: the panel opened on Settings, Remove pressed on the row.
TEST_F(SpeechModelRemovalApp, RemoveOnTheSettingsPageClosesThePanelAndTheRowOffersTheDownloadAgain)
{
    // Set before the click, so that the panel opens on the page that has the full model rows.
    app->partsForTests().panelModel.set(&PanelModel::State::tab, PanelModel::Tab::settings);
    statusItem.onClick();
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    SpeechModelRowView* german = settingsRow("small-q8_0");
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(SpeechModelRowView::control(german->row()), SpeechModelRowView::Control::installed);
    auto* remove = german->findChild<QAbstractButton*>(QStringLiteral("removeModel"));
    ASSERT_NE(remove, nullptr);

    // The answer has to be in place before the click, as the click leads straight to the question.
    alerts.script({0});
    remove->click();
    ASSERT_TRUE(runWithClockUntil([&] { return !std::filesystem::exists(models() / "ggml-small-q8_0.bin"); }));
    scheduler.runPending();
    test::settle();

    // Exactly one message also means that no failure was reported after the question.
    ASSERT_EQ(alerts.messages(), std::vector<std::string>{"Remove the German speech model?"});
    EXPECT_FALSE(app->partsForTests().popoverHost->isShown()) << "the question doesn't sit under the open panel";
    // The same row, without the panel being opened again, offers the download.
    ASSERT_EQ(settingsRow("small-q8_0"), german);
    EXPECT_EQ(SpeechModelRowView::control(german->row()), SpeechModelRowView::Control::download);
    EXPECT_EQ(german->findChild<TextLabel*>(QStringLiteral("speechModelSubtitle"))->text(),
        "For Deutsch and Automatic · 264 MB");
    EXPECT_NE(german->findChild<QAbstractButton*>(QStringLiteral("downloadButton")), nullptr);
    // The English model stays as it was.
    EXPECT_EQ(SpeechModelRowView::control(settingsRow("small.en-q8_0")->row()), SpeechModelRowView::Control::installed);
}

} // namespace
