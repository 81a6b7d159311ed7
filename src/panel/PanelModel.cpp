/*
 * Derives the panel's status, labels and notes from plain state, and gathers writes to that state
 * into change notices. The State methods compute from the current fields on each call and store
 * nothing, so they cannot go stale. A write goes through noteWrite(), unless it is made unseen,
 * which collects the written slices and posts one notice to the scheduler. When that runs,
 * changed() hands the collected slices to the views, which then read the state again.
 */
#include "panel/PanelModel.h"

#include "support/MainThread.h"
#include "support/Scheduler.h"

#include <cctype>
#include <utility>

namespace tamblor {

namespace {

constexpr std::string_view generalRoutingNote = "The quickest host can cost more than the listed price.";

// "anthropic" -> "Anthropic", "open router" -> "Open Router".
std::string capitalisedWords(std::string_view text)
{
    std::string out(text);
    bool startOfWord = true;
    for (auto& c : out) {
        // The character functions are undefined for negative char values, so each byte is made
        // unsigned first.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte) != 0) {
            startOfWord = true;
            continue;
        }
        // The rest of a word is lowered too, and only whitespace starts a new word: "openAI" gives
        // "Openai" and "x-ai" gives "X-ai".
        c = static_cast<char>(startOfWord ? std::toupper(byte) : std::tolower(byte));
        startOfWord = false;
    }
    return out;
}

} // namespace

std::string_view PanelModel::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::home:
        return "Home";
    case Tab::notes:
        return "Notes";
    case Tab::words:
        return "Words";
    case Tab::settings:
        return "Settings";
    }
    return "Home";
}

std::string_view PanelModel::rawValue(NotesFilter filter)
{
    switch (filter) {
    case NotesFilter::all:
        return "All";
    case NotesFilter::mine:
        return "My notes";
    case NotesFilter::caught:
        return "Caught";
    }
    return "All";
}

std::string PanelModel::vendorlessName(std::string_view name)
{
    // Only the first ": " counts: "Vendor: Model: Large" gives "Model: Large". The 2 skips the
    // colon and the space; a name without that pair is returned whole.
    const auto colon = name.find(": ");
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 2));
}

PanelModel::Status PanelModel::statusFor(const StatusInputs& inputs)
{
    // Order matters: missing setup wins over "off", and both win over the phase, so a switched-off
    // program that lacks the microphone still reports needsSetup.
    if (!inputs.hasEventTap || !inputs.microphoneAuthorized || inputs.speechModelProblem) {
        return Status::needsSetup;
    }
    if (!inputs.dictationEnabled) {
        return Status::off;
    }
    switch (inputs.phase) {
    case ControllerPhase::recordingHandsFree:
        return Status::handsFree;
    case ControllerPhase::processing:
        return Status::transcribing;
    case ControllerPhase::waitingForKeyboard:
        return Status::waitingForKeyboard;
    case ControllerPhase::idle:
        return Status::ready;
    case ControllerPhase::recordingHeld:
    // Waiting for a second tap counts as listening, so the status does not flicker between the two
    // taps.
    case ControllerPhase::waitingForSecondTap:
        return Status::listening;
    }
    return Status::ready;
}

std::string PanelModel::State::editModelTitle() const
{
    if (!editModelApplies || editModelID.empty()) {
        return "Same as cleanup";
    }
    // The ID stands in while no catalogue entry is present for the chosen model.
    if (editModel) {
        return vendorlessName(editModel->name);
    }
    return editModelID;
}

std::string PanelModel::State::cleanupTitle() const
{
    if (!cleanupEnabled) {
        return "Off";
    }
    // No usable provider reads as "Off" when a key exists; without one the label asks for a key
    // instead.
    if (!cleanupProvider) {
        return hasOpenRouterKey ? "Off" : "Add an API key";
    }
    if (*cleanupProvider == "openrouter") {
        if (currentModel) {
            return vendorlessName(currentModel->name);
        }
        return currentModelID.value_or("OpenRouter");
    }
    if (*cleanupProvider == "apple") {
        return "Apple Intelligence";
    }
    return capitalisedWords(*cleanupProvider) + " · " + currentModelID.value_or("");
}

std::vector<PanelModel::SpeechModelRow> PanelModel::State::missingSpeechModels() const
{
    std::vector<SpeechModelRow> rows;
    for (const auto& row : speechModels) {
        if (row.needed && !row.installed) {
            rows.push_back(row);
        }
    }
    return rows;
}

bool PanelModel::State::needsAttention() const
{
    if (!warnings.empty()) {
        return true;
    }
    for (const auto& permission : permissions) {
        if (!permission.granted) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> PanelModel::State::routingCostNote() const
{
    // Nothing is returned here for routings that cannot pick a dearer host, so the row shows no
    // note.
    if (!OpenRouterRoutings::mayUsePricierHost(routing)) {
        return std::nullopt;
    }
    const std::string general = std::string(generalRoutingNote) + " The model list shows the range.";
    // A price comparison needs OpenRouter as the provider and a known model; otherwise the general
    // text is used, as it also is when no paid average exists.
    if (!cleanupProvider || *cleanupProvider != "openrouter" || !currentModel) {
        return general;
    }
    const auto key
        = PaidPrices::key(PaidPrices::Kind::dictation, currentModel->id, OpenRouterRoutings::rawValue(routing));
    // The key includes the routing, so an average paid under one routing is never shown for
    // another.
    const auto paid = paidPrices.find(key);
    if (paid == paidPrices.end()) {
        return general;
    }
    return std::string(generalRoutingNote) + " With " + vendorlessName(currentModel->name) + " you pay ≈ "
        + OpenRouterModel::perThousand(paid->second.cost) + " per 1k dictations (listed "
        + OpenRouterModel::perThousand(currentModel->typicalCost()) + ").";
}

PanelModel::State::Page PanelModel::State::page() const
{
    // More than one page flag may be set at once; the first match wins, so the order of these
    // tests is the precedence.
    if (showingModelPicker) {
        return Page::modelPicker;
    }
    if (showingAppStyles) {
        return Page::appStyles;
    }
    if (showingEditGuide) {
        return Page::editGuide;
    }
    if (showingHistory) {
        return Page::history;
    }
    return Page::tab;
}

PanelModel::PanelModel(Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

PanelModel::~PanelModel() = default;

void PanelModel::noteWrite(PanelSliceSet slices)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Slices are merged before the early return, so a write made while a notice is pending still
    // reaches it: settings, then status, gives one notice naming both.
    m_written |= slices;
    if (m_noticePending) {
        return;
    }
    m_noticePending = true;
    // The task may run after the model is destroyed; the guarded pointer is then null and the task
    // does nothing.
    m_scheduler.post([self = QPointer<PanelModel>(this)] {
        if (!self) {
            return;
        }
        // The flag and the set are both reset before the views run, so a write made by a view
        // during the notice schedules a new one instead of being lost.
        self->m_noticePending = false;
        emit self->changed(std::exchange(self->m_written, PanelSliceSet()));
    });
}

} // namespace tamblor
