/*
 * Builds the demonstration state that the preview pages draw. sample() fills the panel model, then
 * the history and inbox, then the model again; the order matters because the newest history entry
 * is read back from the first fill. The website flag changes the version, the update text, one
 * speech model's state and whether the inbox gets a notes client. That client is handed an
 * executor that drops its jobs.
 */
#include "cli/PreviewSample.h"

#include "cleanup/ApiHosts.h"
#include "cleanup/AppStyle.h"
#include "input/Hotkey.h"
#include "panel/PanelModel.h"
#include "recognition/SpeechModel.h"
#include "settings/Config.h"
#include "update/UpdateChecker.h"
#include "update/UpdateService.h"

#include <chrono>

namespace tamblor::PanelPreview {

namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;

// Shown as the model's last transcript and reused as the newest history entry; lastOriginal in
// sample() is the same sentence with its filler words, so change both together.
constexpr const char* lastTranscript
    = "Sounds good, I'll send you the numbers tonight and we can talk tomorrow morning.";

// Text that does not parse as a hotkey is returned unchanged, so the page still shows something.
std::string keyName(const std::string& text)
{
    const auto hotkey = Hotkey::parse(text);
    return hotkey ? hotkey->displayName() : text;
}

// Returns a copy of the first match, or nothing when the id is absent, as with an empty catalogue.
std::optional<OpenRouterModel> lookUp(const std::vector<OpenRouterModel>& models, const std::string& id)
{
    for (const auto& model : models)
        if (model.id == id)
            return model;
    return std::nullopt;
}

// A model that is not installed is posed in the middle of its download. The fraction and the text
// are separate constants that must agree with each other and with the size passed in: 114 of 264
// MB is 0.43, and 264464607 bytes is 264 MB.
PanelModel::SpeechModelRow
speechRow(std::string id, std::string title, std::string detail, std::int64_t bytes, bool installed)
{
    PanelModel::SpeechModelRow row;
    row.id = std::move(id);
    row.title = std::move(title);
    row.detail = std::move(detail);
    row.sizeText = SpeechModel::format(bytes);
    row.installed = installed;
    row.needed = true;
    if (!installed) {
        row.fraction = 0.43;
        row.progressText = "114 MB of 264 MB";
    }
    return row;
}

// Reads the clock itself, so its dates are measured from a slightly earlier moment than the store
// entries in sample().
DictationHistoryItem earlier(std::string text, std::chrono::seconds ago)
{
    DictationHistoryItem item;
    item.text = std::move(text);
    item.date = std::chrono::system_clock::now() - ago;
    return item;
}

SavedDictation
saved(WallTime date, std::string text, std::optional<std::string> original, std::string app, std::string appID)
{
    SavedDictation entry;
    entry.date = date;
    entry.text = std::move(text);
    entry.original = std::move(original);
    entry.app = std::move(app);
    entry.appID = std::move(appID);
    return entry;
}

// Outputs are not set here; a caller that wants them adds them to the returned entry, as sample()
// does for the bakery note.
InboxEntry inboxEntry(WallTime date,
    std::string app,
    InboxEntry::Kind kind,
    bool pinned,
    std::optional<std::string> title,
    std::string text)
{
    InboxEntry entry;
    entry.date = date;
    entry.app = std::move(app);
    entry.kind = kind;
    entry.pinned = pinned;
    entry.title = std::move(title);
    entry.text = std::move(text);
    entry.language = "en";
    return entry;
}

// Each call makes a fresh id, so several outputs of one note stay distinct. The model id is the
// one sample() sets as the notes model.
NoteOutput noteOutput(WallTime now, std::string key, std::string label, std::string text)
{
    return NoteOutput{QUuid::createUuid(), std::move(key), std::move(label), std::move(text), now,
        "deepseek/deepseek-v4-flash", std::nullopt, std::nullopt};
}

// Shared by a history entry and an inbox note so both show the same words. It is built during
// static initialisation, so sample() must not be called from another static initialiser.
const std::string weeklyPlan = "Weekly plan: finish the website, invoice the bakery, prepare the pitch.";

} // namespace

RefusingExecutor::RefusingExecutor(Scheduler& scheduler)
    : Executor(&scheduler)
{
    // Called in the constructor, so the executor is already stopping before anyone can hand it a
    // job.
    beginStopping();
}

// Drops the function without calling it, so a job that does get this far is still not run.
void RefusingExecutor::execute(std::function<void()>)
{
}

// The executor is declared before the inbox and so is destroyed after it, which matters because
// the inbox's notes client is given this executor.
PreviewStores::PreviewStores(Scheduler& scheduler)
    : m_executor(scheduler)
    // /dev/null is no folder: nothing can be read from or written under this path.
    , m_history("/dev/null/preview/history.json")
    , m_inbox(scheduler, Inbox::Setup{})
{
    m_history.previewOnly = true;
}

// With an empty catalogue the model ids are still set, but currentModel, editModel and notesModel
// stay empty and the status reads "0 models".
std::unique_ptr<PanelModel> sample(Scheduler& scheduler,
    const std::vector<OpenRouterModel>& models,
    PreviewStores& stores,
    bool website,
    const UpdateService& updates)
{
    auto model = std::make_unique<PanelModel>(scheduler);
    // Outside website mode the version is fixed at 2.9.0, to match the offer of 2.10.0 and its
    // status text below.
    const std::string version = website ? UpdateChecker::currentVersion() : "2.9.0";
    model->modify([&](PanelModel::State& s) {
        s.status = PanelModel::Status::ready;
        s.hotkeyName = keyName(Config{}.hotkey);
        s.version = version;
        // When no update service is set up, the host, release and status keep their defaults.
        if (updates.isSetUp()) {
            s.updateHost = updates.webHost();
            if (website) {
                s.updateStatus = "You're up to date: Tamblor " + version + " is the latest version.";
            } else {
                s.update = PanelModel::Release{"2.10.0", updates.downloadPage()};
                s.updateStatus = "Tamblor 2.10.0 is available. You have 2.9.0.";
            }
        }
        // The English model is always installed; the German one is installed only for the website
        // and otherwise appears partly downloaded.
        s.speechModels = {speechRow("small.en-q8_0", "English", "For English and Automatic", 264477561, true),
            speechRow("small-q8_0", "German", "For Deutsch and Automatic", 264464607, website)};
        s.engineSummary = "Local · small.en-q8_0 (built in)";
        // The Input Monitoring text uses s.hotkeyName, so that field must be set earlier in this
        // function.
        s.permissions = {
            {"Privacy_Microphone", "Microphone", "To hear you while you dictate", true},
            {"Privacy_ListenEvent", "Input Monitoring", "To notice the " + s.hotkeyName + " key in any app", true},
            {"Privacy_Accessibility", "Accessibility", "To paste the text where your cursor is", true},
        };
        s.micOptions = {
            {"auto", "Automatic"},
            {"system", "System default"},
            {"bluez_input.70_B1_3D_4A_9C_21.0", "Maya’s Pixel 9 Pro Microphone"},
            {"bluez_input.AC_80_0A_2B_4C_11.0", "Maya’s Galaxy Buds3 Pro"},
            {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"},
        };
        // Must be one of the ids in micOptions above.
        s.micPreference = "auto";
        s.languageMode = "auto";
        s.cleanupEnabled = true;
        s.hasOpenRouterKey = true;
        s.cleanupProvider = "openrouter";
        s.currentModelID = "meta-llama/llama-3.3-70b-instruct";
        s.models = models;
        // The dereference relies on currentModelID having been set just above.
        s.currentModel = lookUp(models, *s.currentModelID);
        s.favoriteIDs = Config{}.cleanup.openrouterFavorites;
        s.catalogStatus = std::to_string(models.size()) + " models · prices updated 2 hours ago";
        // The total must equal the parts in the breakdown: 0.0016 + 0.0005 + 0.0004 = 0.0025.
        s.spendSummary = "$0.0025";
        s.spendBreakdown = "Dictation $0.0016 · Edits $0.0005 · Notes $0.0004";
        s.appAware = true;
        s.appStyles = AppStyle::defaultRules();
        s.spelling = "british";
        s.aboutMe = "I'm Maya Lindqvist, I run a small design studio in York. I sign e-mails “Best, Maya”.";
        s.defaultStyle = "standard";
        s.frontAppName = website ? "Thunderbird" : "Evolution";
        s.frontAppStyle = "formal";
        s.lastTranscript = lastTranscript;
        s.lastOriginal = "um yeah sounds good I'll uh send you the numbers tonight and we can talk tomorrow morning";
        s.pasteAgainShortcut = keyName("ctrl+option+v");
        // Ages of 540, 1080 and 1620 s put these 9, 18 and 27 minutes back.
        s.earlierDictations = {earlier("Can you move the meeting to Thursday at ten?", 540s),
            earlier(
                "Add a loading state to the checkout button and handle the error case when the payment fails.", 1080s),
            earlier("Thanks, that works for me.", 1620s)};
        s.lastRecordingSeconds = 6;
        s.canRetry = true;
        s.smartInsert = true;
        s.sendCommands = {"send message", "press enter"};
        s.scratchCommands = {"scratch that"};
        s.notePhrases = {"note to self"};
        s.inboxKeepDays = 7;
        // The oldest history entry below is 260000 s old, about three days, so the sample stays
        // within the seven days shown.
        s.historyKeepDays = 7;
    });

    // One reading of the clock serves the history and inbox, so the gaps between their entries are
    // exact.
    const WallTime now = std::chrono::system_clock::now();
    stores.history().previewOnly = true;
    // Listed newest first. The first entry takes its text from the model, so the fill above must
    // already have run. An age of 90000 s is 25 hours, which puts that entry on an earlier day
    // whatever the time is now.
    stores.history().setEntries({
        saved(now - 300s, model->state().lastTranscript.value_or(""), model->state().lastOriginal, "Thunderbird",
            "org.mozilla.Thunderbird"),
        saved(now - 840s, "Can you move the meeting to Thursday at ten?", std::nullopt, "Signal", "signal-desktop"),
        saved(now - 1380s,
            "Add a loading state to the checkout button and handle the error case when the payment fails.",
            std::nullopt, "Visual Studio Code", "code"),
        saved(now - 90000s, "Thanks, that works for me. See you on Friday.", std::nullopt, "Signal", "signal-desktop"),
        saved(now - 95000s,
            "Hi Zoë, the quote for the bakery campaign is attached. Does Thursday still work for the photo shoot "
            "with you?",
            std::nullopt, "Thunderbird", "org.mozilla.Thunderbird"),
        saved(now - 260000s, weeklyPlan, std::nullopt, "Text Editor", "org.gnome.TextEditor"),
    });

    auto bakery = inboxEntry(now - 1800s, "Text Editor", InboxEntry::Kind::note, true, "Bakery Campaign Ideas",
        "Okay so for the bakery campaign I was thinking we could do a three slide carousel showing the sourdough "
        "process, maybe film the baker at five in the morning. I need to ask Zoë if the photo shoot can happen on "
        "Thursday and send the quote to Tom by Friday, that's about it.");
    // These are the only outputs in the sample inbox, and website mode draws the Notes window on
    // two of them.
    bakery.outputs = {
        noteOutput(now, "structured", "Structured",
            "Summary: Plan for a bakery campaign featuring a sourdough process carousel.\n\n"
            "Content\n- Three-slide carousel showing the sourdough process\n- Film the baker at five in the morning\n\n"
            "Next steps\n- Ask Zoë about Thursday's photo shoot\n- Send the quote over to Tom by Friday"),
        noteOutput(now, "todo", "To-do",
            "☐ Ask Zoë whether the photo shoot can happen on Thursday\n☐ Send the quote to Tom by Friday"),
    };
    // The bakery note is moved from here and must not be used afterwards.
    stores.inbox().setEntries({
        std::move(bakery),
        inboxEntry(now - 600s, "Firefox", InboxEntry::Kind::caught, false, std::nullopt,
            "Look into this pricing model for our retainers."),
        inboxEntry(now - 90000s, "Obsidian", InboxEntry::Kind::note, true, "Weekly Plan", weeklyPlan),
    });
    if (website) {
        // The same settings go to the inbox and to its client. The default action "structured" is
        // also the key of the bakery note's first output.
        Config::NotesSettings settings;
        settings.hotkey = Config::NotesSettings{}.hotkey;
        settings.defaultAction = "structured";
        settings.model = "deepseek/deepseek-v4-flash";
        settings.routing = "";
        settings.maxMinutes = 30;
        settings.customActions = {};
        stores.inbox().notesSettings = settings;
        // A placeholder, never a real key: the client's requests are all refused.
        stores.inbox().ai.emplace(
            settings, Env{{{"OPENROUTER_API_KEY", "sample-value"}}}, "british", ApiHosts{}, stores.executor());
    }

    model->modify([&](PanelModel::State& s) {
        s.noteHotkeyName = keyName(Config::NotesSettings{}.hotkey);
        s.notesModelID = "deepseek/deepseek-v4-flash";
        s.editModelID = "openai/gpt-6-luna";
        // Looks up the id assigned just above, so the two lines must keep their order.
        s.editModel = lookUp(models, s.editModelID);
        s.editModelApplies = true;
        s.notesModel = lookUp(models, "deepseek/deepseek-v4-flash");
        Config::NotesSettings::CustomAction action;
        action.name = "Email to client";
        action.instruction = "A short, friendly email to a client.";
        s.notesCustomActions = {action};
        s.hotkeyIsDefault = true;
        s.launchAtLogin = true;
        s.sounds = true;
        // The figures fit together: 3412 words in 1410 s (23.5 minutes) is about 145 words a
        // minute, and the week's words stay below the all-time 18960.
        s.weekStats.words = 3412;
        s.weekStats.seconds = 1410;
        s.weekStats.dictations = 86;
        s.weekStats.edits = 3;
        s.weekStats.polishes = 12;
        s.weekStats.drafts = 0;
        s.allTimeWords = 18960;
        PersonalDictionary dictionary;
        dictionary.words = {"Klaviyo", "Zoë", "Tamblor", "Kubernetes"};
        dictionary.replacements
            = {{QUuid::createUuid(), "get hub", "GitHub"}, {QUuid::createUuid(), "my email", "maya@lindqvist.studio"}};
        dictionary.snippets = {{QUuid::createUuid(), "signature", "Best,\nMaya"},
            {QUuid::createUuid(), "studio address", "14 Canal Wharf\nYork YO1 7PR"}};
        s.dictionary = std::move(dictionary);
    });
    return model;
}

} // namespace tamblor::PanelPreview
