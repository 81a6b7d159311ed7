/*
 * Runs the real dictation job against servers, stores and fields that a test can script and read.
 * Replies queued by hear, hearReply or hearLater are taken one per transcription request, in
 * order. Keys the program posts come back through keyPosted, which edits whichever element
 * `focused` points at, so the outcome is read from the fields, the Return count and `posted`.
 * startJobs has to come before a key script, as it makes the controller and the runner. m_mutex
 * guards the reply queue and the Return count.
 */
#include "dictation/JobFixture.h"

#include "support/Text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <unistd.h>

namespace tamblor::test {

JobFixture::JobFixture()
{
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/tamblor-job-test.XXXXXX";
    settingsFolder = ::mkdtemp(pattern);
    speechStandin.route(
        "POST", "/openai/v1/audio/transcriptions", [this](const StandinRequest&) { return nextHeard(); });
    speechStandin.start();
    // The base ends in the same prefix as the route above, so the engine's transcription requests
    // reach nextHeard.
    speech->remote.groqBase = speechStandin.baseUrl() + "/openai/v1/";
    onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
    cleanupRuntime.reset(new CleanupRuntime{scheduler, pool, onDevice, llm.hosts()});
    Inbox::Setup inboxSetup;
    inboxSetup.file = settingsFolder / "inbox.json";
    inbox = std::make_unique<Inbox>(scheduler, inboxSetup);
    history
        = std::make_unique<DictationHistory>(settingsFolder / "history.json", [this] { return scheduler.wallNow(); });
    stats = std::make_unique<StatsStore>(settingsFolder / "stats.json");
    spending = std::make_unique<SpendTracker>(defaultsStore, scheduler, Calendar("UTC", Calendar::Weekday::Monday));
    env.values["GROQ_API_KEY"] = "gsk_testkey0123456789";
    env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";

    applications.add(DesktopEntry{"org.example.Editor", "Editor", "", "Editor", "", {}});
    applications.add(DesktopEntry{"org.example.Other", "Other", "", "Other", "", {}});
    workspace.setFrontmost(RunningApplication{editorPid, "org.example.Editor", "Editor", "editor", "Editor", ""});
    field = SimAccessibility::textField(editorPid, u"", {0, 0});
    otherField = SimAccessibility::textField(otherPid, u"", {0, 0});
    focus(field);
    // The element reacts first, then the key is recorded, even when that element takes no text.
    keyPoster.onPost = [this](const std::string& event) {
        keyPosted(event);
        posted.push_back(fmt::format("{:.2f} {}", now(), event));
    };
}

JobFixture::~JobFixture()
{
    if (controller) {
        controller->cancelEverything(false);
    }
    settle();
    runner.reset();
    speechStandin.stop();
    llm.stop();
    std::error_code error;
    std::filesystem::remove_all(settingsFolder, error);
}

Config JobFixture::jobDefaults()
{
    Config config = defaults();
    config.transcription.engine = "groq";
    config.transcription.languageMode = "auto";
    // Without the local fallback a scripted failure stays a failure instead of being answered by
    // another engine.
    config.transcription.fallbackToLocal = false;
    config.cleanup.provider = "openrouter";
    return config;
}

void JobFixture::startJobs(Config config, const std::string& hotkey, const std::optional<std::string>& noteKey)
{
    cleanup = DictationJobRunner::cleanupPort(workspace, applications, *cleanupRuntime);
    start(config, hotkey, noteKey);
    inbox->setSettings(config.inbox);
    // The runner comes last because it takes the controller that start() makes.
    runner = DictationJobRunner::create(controller,
        DictationJobRunner::Services{*cleanupRuntime, applications, spellChecker, *inbox, *history, *stats, *spending,
            Calendar("UTC", Calendar::Weekday::Monday)});
}

void JobFixture::hear(std::string text, std::string language)
{
    nlohmann::json body{{"text", text}, {"language", language}};
    hearReply(StandinReply::with(200, body.dump()));
}

void JobFixture::hearReply(StandinReply reply)
{
    std::lock_guard lock(m_mutex);
    m_heard.push_back(std::move(reply));
}

StandinReply JobFixture::nextHeard()
{
    std::lock_guard lock(m_mutex);
    // A request nobody scripted fails at once with a 500 instead of waiting, so a forgotten hear()
    // shows up as a failed transcription.
    if (m_heard.empty()) {
        return StandinReply::with(500, R"({"error":"nothing scripted"})");
    }
    StandinReply next = std::move(m_heard.front());
    m_heard.pop_front();
    return next;
}

std::vector<KeyStep> JobFixture::dictation(double at, double seconds)
{
    return {{at, "hotkey down"}, {at, "speak " + std::to_string(seconds)}, {at + seconds, "hotkey up"}};
}

void JobFixture::runAll(std::vector<std::vector<KeyStep>> parts, double until)
{
    std::vector<KeyStep> steps;
    for (auto& part : parts) {
        steps.insert(steps.end(), part.begin(), part.end());
    }
    // The sort must be stable: "hotkey down" and "speak" of one dictation share a time, and the
    // speech has to stay after the press.
    std::stable_sort(steps.begin(), steps.end(), [](const KeyStep& a, const KeyStep& b) { return a.at < b.at; });
    run(steps, until);
}

// Runs on the posting thread, as an application reacts to keys.
void JobFixture::keyPosted(const std::string& event)
{
    // The element is held from here on, so a lagging paste lands where the focus was at the key,
    // even if it has moved since.
    const SimAccessibility::ElementPtr target = focused;
    if (!target->text || !target->selection) {
        return; // a button takes no text
    }
    if (event == "ctrl+v" || event == "ctrl+shift+v" || event.starts_with("type:")) {
        const bool typed = event.starts_with("type:");
        std::string pasted = typed ? event.substr(5) : std::string();
        for (const PasteboardItem& item : typed ? std::vector<PasteboardItem>() : pasteboard.contents()) {
            if (const auto text = item.find(Pasteboard::plainTextType); text != item.end()) {
                pasted = text->second;
            }
        }
        // Selections count UTF-16 units, so the text is converted before its length moves the
        // caret.
        const std::u16string units = Text::toUtf16(pasted);
        // The selection is read only when the text lands. "X" over the selection {1, 2} of "abcd"
        // gives "aXd" with the caret at 2.
        auto land = [target, units] {
            const auto at = static_cast<std::size_t>(target->selection->location);
            target->text->replace(at, static_cast<std::size_t>(target->selection->length), units);
            target->selection = TextRange{static_cast<std::int64_t>(at + units.size()), 0};
        };
        if (!typed && pasteLag.count() > 0) {
            const std::chrono::milliseconds lag = pasteLag;
            scheduler.post([this, lag, land] { scheduler.schedule(lag, land); });
            return;
        }
        land();
    } else if (event == "BackSpace") {
        // With {1, 2} selected "abcd" becomes "ad"; with a bare caret the unit before it goes, and
        // at position 0 nothing changes.
        auto& range = *target->selection;
        if (range.length > 0) {
            target->text->erase(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
        } else if (range.location > 0) {
            target->text->erase(static_cast<std::size_t>(range.location - 1), 1);
            range.location -= 1;
        }
        range.length = 0;
    } else if (event == "Return") {
        std::lock_guard lock(m_mutex);
        ++m_returns;
    }
}

std::string JobFixture::fieldText() const
{
    return Text::toUtf8(*field->text);
}

void JobFixture::setField(const std::u16string& text, TextRange selection)
{
    // The selection has to lie within the text: a paste that starts past its end makes replace
    // throw.
    field->text = text;
    field->selection = selection;
}

int JobFixture::returns() const
{
    std::lock_guard lock(m_mutex);
    return m_returns;
}

std::string JobFixture::otherText() const
{
    return Text::toUtf8(*otherField->text);
}

void JobFixture::switchToOtherApp()
{
    workspace.setFrontmost(RunningApplication{otherPid, "org.example.Other", "Other", "other", "Other", ""});
    focus(otherField, otherPid);
}

void JobFixture::focus(SimAccessibility::ElementPtr element, std::int32_t pid)
{
    focused = element;
    accessibility.setSystemFocus(element);
    accessibility.setApplicationFocus(pid, element);
}

std::shared_ptr<StandinGate> JobFixture::hearLater(std::string text, std::string language)
{
    auto gate = std::make_shared<StandinGate>();
    nlohmann::json body{{"text", text}, {"language", language}};
    hearReply(StandinReply::with(200, body.dump()).heldBy(gate));
    poolBusy = true;
    return gate;
}

void JobFixture::pressHotkeyAndSpeak(double seconds)
{
    // While the pool is busy the stream of the recording before may still be open (it is closed on
    // the pool): the speech must wait for this recording's own stream.
    const int opened = microphone.openCount();
    hotkey(true);
    // The count must rise above the one noted before the press; only then is an empty push tried,
    // to see that the new stream takes sound.
    const bool open = scheduler.waitUntil([&] { return microphone.openCount() > opened && microphone.push({}); });
    // A failed ASSERT leaves only this helper, so nothing is spoken but the calling test goes on.
    ASSERT_TRUE(open) << "the microphone did not open";
    speak(seconds);
}

void JobFixture::releaseAll(const std::shared_ptr<StandinGate>& gate)
{
    // The gate opens before settle(), so the held transcription can finish while the fixture
    // settles.
    gate->release();
    poolBusy = false;
    settle();
}

std::string JobFixture::cleanupRequest(std::size_t index) const
{
    const nlohmann::json body = llm.body(index);
    for (const auto& message : body.at("messages")) {
        if (message.at("role") == "user") {
            return message.at("content").get<std::string>();
        }
    }
    return {};
}

} // namespace tamblor::test
