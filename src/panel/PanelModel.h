#pragma once

#include "cleanup/OpenRouterModel.h"
#include "cleanup/OpenRouterRouting.h"
#include "cleanup/PaidPrices.h"
#include "panel/PanelSlice.h"
#include "settings/Config.h"
#include "settings/DictationHistoryItem.h"
#include "settings/WritingStats.h"
#include "text/PersonalDictionary.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor {

struct PanelActions;
class Scheduler;

// The one observable state behind the panel and the Notes window: display copies of everything
// they show, fed by the application as their owners change, plus a few navigation flags the views own. It has
// no behaviour: views ask for changes through actions().
//
// Reading: model.state().field, or model->field. Writing: model.modify([](PanelModel::State& s) {
// ... }) for several fields at once, or model.set(&PanelModel::State::field, value) for one. Every
// write, even of an unchanged value, schedules exactly one changed() signal, posted to the main loop:
// all the writes of one turn of the loop (a whole refresh, say) give one notice. The notice names
// the slices written (PanelSlice): a write that names its slices (the application's feed of each
// owner) only those, any other write every slice. A view follows the slices it reads (follow()),
// so a notice redraws only the views that show what changed. Main thread only.
class PanelModel final : public QObject {
    Q_OBJECT

public:
    // The panel's tabs, in tab-bar order. The raw values are the tab bar's labels.
    enum class Tab { home, notes, words, settings };
    static constexpr std::array<Tab, 4> allTabs{Tab::home, Tab::notes, Tab::words, Tab::settings};
    static std::string_view rawValue(Tab tab);

    enum class NotesFilter { all, mine, caught };
    static constexpr std::array<NotesFilter, 3> allNotesFilters{
        NotesFilter::all, NotesFilter::mine, NotesFilter::caught};
    // "All", "My notes", "Caught".
    static std::string_view rawValue(NotesFilter filter);

    enum class Status { ready, off, listening, handsFree, transcribing, waitingForKeyboard, needsSetup };

    // Which setting the model picker writes.
    enum class ModelTarget { cleanup, notes, edit };

    // What the controller does right now, as the status rule reads it.
    // waitingForKeyboard: processing, with a text that waits for another window to let go of the
    // keyboard.
    enum class ControllerPhase {
        idle,
        recordingHeld,
        recordingHandsFree,
        waitingForSecondTap,
        processing,
        waitingForKeyboard
    };

    // A permission the program needs; id is the identity (and what links.openPrivacy takes).
    struct Permission {
        std::string id;
        std::string name;
        std::string why;
        bool granted = false;
        bool operator==(const Permission&) const = default;
    };

    // A microphone choice: id is the value stored in audio.inputDevice, title what the menu shows.
    struct MicOption {
        std::string id;
        std::string title;
        bool operator==(const MicOption&) const = default;
    };

    // One speech model as the panel lists it; id is the model's name.
    struct SpeechModelRow {
        std::string id;
        std::string title;
        std::string detail;
        std::string sizeText;
        bool installed = false;
        bool builtIn = false;
        bool needed = false;
        std::optional<double> fraction; // download progress, 0 to 1
        std::optional<std::string> progressText;
        bool verifying = false;
        std::optional<std::string> error;
        bool operator==(const SpeechModelRow&) const = default;
    };

    // The release on offer: its version and where it downloads from.
    struct Release {
        std::string version;
        std::string downloadURL;
        bool operator==(const Release&) const = default;
    };

    // Every published field with its default (the value before the first feed).
    struct State {
        // Navigation and page state: written by views and shell operations, never by the feed.
        Tab tab = Tab::home;
        bool showingModelPicker = false;
        bool showingAppStyles = false;
        bool showingEditGuide = false;
        bool showingHistory = false;
        std::optional<QUuid> openNoteID;
        std::optional<QUuid> editRequest; // one-shot: the note detail starts editing and clears it
        NotesFilter notesFilter = NotesFilter::all;
        ModelTarget modelPickerTarget = ModelTarget::cleanup;

        // Notes and note recording.
        bool isRecordingNote = false;
        std::optional<QUuid> recordingNoteTarget; // nil while recording: a new note
        std::optional<QUuid> windowNoteID;
        std::optional<std::string> noteHotkeyName; // nil: the note key is off
        bool noteHotkeyIsDefault = true;
        bool capturingNoteHotkey = false;
        std::string notesDefaultAction = "structured";
        std::string notesModelID;
        std::string editModelID; // trimmed; empty: same as the cleanup model
        std::optional<OpenRouterModel> editModel;
        bool editModelApplies = false;
        std::optional<OpenRouterModel> notesModel;
        OpenRouterRouting notesRouting = OpenRouterRouting::balanced;
        double notesMaxMinutes = 30;
        std::vector<Config::NotesSettings::CustomAction> notesCustomActions;

        // Inbox and history settings.
        bool inboxEnabled = true;
        std::int64_t inboxKeepDays = 7;
        bool inboxSaveToFile = false;
        std::int64_t historyKeepDays = 7;
        bool historyPaused = false;
        std::vector<std::string> notePhrases;

        // Writing and cleanup text settings.
        std::map<std::string, std::string> appStyles;
        std::string spelling = "american";
        std::string aboutMe;
        std::string outputLanguage; // empty: the language spoken
        bool skipWhenClean = false;
        bool fixSoundAlikes = false;
        bool learnFromFixes = true;
        std::optional<std::string> learnedFix; // "heard → corrected, …" while undoable

        // Status and dictation key.
        Status status = Status::ready;
        bool enabled = true;
        std::string hotkeyName = "Right Alt";
        bool hotkeyIsDefault = true;
        bool globeKeyConflict = false; // never on Linux: X11 has no fn key
        bool capturingHotkey = false;
        std::optional<std::string> hotkeyCaptureHint;

        // Typing and voice editing.
        bool smartInsert = true;
        bool editByVoice = true;
        bool editAvailable = true;
        bool polishOnTap = true;
        bool draftByVoice = true;
        std::string includeCopied = "aiAndCode";
        bool restoreClipboard = false;
        std::vector<std::string> sendCommands;
        bool enterToSend = true;
        std::vector<std::string> scratchCommands;

        // Speech engine, attention and microphone.
        std::string engineSummary;
        // The engine that hears the audio, as the transcription service reads its setting: "local",
        // "groq" or "openai" (anything else is the local engine). Read by the footer.
        std::string transcriptionEngine = "local";
        std::vector<std::string> warnings;
        std::vector<Permission> permissions;
        bool soundSettingsAvailable = true; // a sound settings program is installed (the microphone row opens it)
        std::string languageMode = "english";
        std::vector<MicOption> micOptions;
        std::string micPreference = "auto";

        // Cleanup model, catalogue and spending.
        bool cleanupEnabled = true;
        bool hasOpenRouterKey = false;
        std::optional<std::string> cleanupProvider; // raw provider name; nil: none usable
        std::optional<std::string> appleIntelligenceUnavailable
            = std::string("Apple Intelligence isn't available on Linux");
        std::optional<std::string> currentModelID;
        std::optional<OpenRouterModel> currentModel;
        std::vector<OpenRouterModel> models;
        std::vector<std::string> favoriteIDs;
        std::string catalogStatus;
        bool catalogLoading = false;
        OpenRouterRouting routing = OpenRouterRouting::balanced;
        std::map<std::string, CostRange> hostRanges;
        // Key: feature word, "|", model id, "|", routing raw value.
        std::map<std::string, PaidPrices::Average> paidPrices;
        std::optional<std::string> spendSummary;
        std::optional<std::string> spendBreakdown;

        // Writing styles per app.
        bool appAware = true;
        std::string defaultStyle = "standard";
        std::optional<std::string> frontAppName;
        std::string frontAppStyle = "standard";

        // Last dictation.
        std::optional<std::string> lastTranscript;
        std::optional<std::string> lastOriginal;
        double lastRecordingSeconds = 0;
        std::vector<DictationHistoryItem> earlierDictations;
        std::optional<std::string> pasteAgainShortcut;
        bool canRetry = false;

        // Application and pill.
        bool launchAtLogin = false;
        bool sounds = true;
        bool pauseMedia = false;
        bool holdSpaceToMute = false;
        std::string pillPosition = "bottom";
        std::string pillLook = "classic";
        bool pillLookSupported = false; // a compositing manager runs: the pill can be drawn as glass
        bool showBeforeAfter = true;
        bool liveText = true;
        bool liveTextSupported = false; // this system has the engine of live words; fixed for the run

        // Statistics.
        WritingStats::Summary weekStats;
        std::int64_t allTimeWords = 0;

        // Version and updates.
        std::string version;
        // The update service's web host; empty when this build has no update service.
        std::string updateHost;
        bool checkForUpdates = true;
        std::optional<Release> update;
        std::optional<std::string> updateStatus;
        bool checkingForUpdate = false;
        bool updating = false;
        std::optional<std::string> updateProgress;

        // Speech models and words.
        std::vector<SpeechModelRow> speechModels; // English, then German
        PersonalDictionary dictionary;

        // Computed on every call, never stored.

        // The edit-model row's label.
        std::string editModelTitle() const;
        // The cleanup-model rows' label.
        std::string cleanupTitle() const;
        // Rows a download must fix: needed and not installed, in order.
        std::vector<SpeechModelRow> missingSpeechModels() const;
        // Whether the attention card shows: any warning, or any permission not granted.
        bool needsAttention() const;
        // The note under the routing row; nothing hides it.
        std::optional<std::string> routingCostNote() const;
        // The page shown instead of the tabs, by precedence: model picker, app styles, edit guide,
        // history; nothing when no page flag is set (the tab shows).
        enum class Page { tab, modelPicker, appStyles, editGuide, history };
        Page page() const;
    };

    // What the status rule reads from the running application.
    struct StatusInputs {
        bool hasEventTap = false;
        bool microphoneAuthorized = false;
        bool speechModelProblem = false;
        bool dictationEnabled = true;
        ControllerPhase phase = ControllerPhase::idle;
    };
    static Status statusFor(const StatusInputs& inputs);

    // A catalogue name without its vendor: everything up to and including the first ": " removed.
    static std::string vendorlessName(std::string_view name);

    explicit PanelModel(Scheduler& scheduler, QObject* parent = nullptr);
    ~PanelModel() override;

    const State& state() const { return m_state; }
    const State* operator->() const { return &m_state; }

    // Changes any fields; one changed() follows on the main loop, naming every slice.
    template <class Change>
    void modify(Change&& change)
    {
        modify(PanelSliceSet::every(), std::forward<Change>(change));
    }

    // Changes the fields of the named slices only; the turn's changed() names them (with whatever
    // else the turn wrote).
    template <class Change>
    void modify(PanelSliceSet slices, Change&& change)
    {
        std::forward<Change>(change)(m_state);
        noteWrite(slices);
    }

    // Changes fields without a notice: for data fed while no view shows the model. Whatever shows it
    // next brings a notice of its own (opening writes the model), and the views re-read it then.
    template <class Change>
    void modifyUnseen(Change&& change)
    {
        std::forward<Change>(change)(m_state);
    }

    template <class Field, class Value>
    void set(Field State::*field, Value&& value)
    {
        m_state.*field = std::forward<Value>(value);
        noteWrite(PanelSliceSet::every());
    }

    // Calls `refresh` after each notice that names one of the slices `reads`, for as long as
    // `receiver` lives: a view says here which slices its refresh reads.
    template <class Refresh>
    QMetaObject::Connection follow(QObject* receiver, PanelSliceSet reads, Refresh refresh) const
    {
        return connect(
            this, &PanelModel::changed, receiver, [reads, refresh = std::move(refresh)](PanelSliceSet written) mutable {
                if (written.intersects(reads))
                    refresh();
            });
    }

    // The application, which carries out every request of the views; null makes the views inert.
    // Not owned.
    PanelActions* actions() const { return m_actions; }
    void setActions(PanelActions* actions) { m_actions = actions; }

signals:
    // The fields of these slices changed (or were rewritten) since the last notice: re-read what
    // you show of them.
    void changed(tamblor::PanelSliceSet slices);

private:
    void noteWrite(PanelSliceSet slices);

    Scheduler& m_scheduler;
    State m_state;
    PanelActions* m_actions = nullptr;
    bool m_noticePending = false;
    // The slices written since the last notice.
    PanelSliceSet m_written;
};

} // namespace tamblor

Q_DECLARE_METATYPE(tamblor::PanelSliceSet)
