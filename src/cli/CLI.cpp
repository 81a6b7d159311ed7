/*
 * Runs the command-line modes: run loads the keys, settings and dictionary into a shared
 * RunContext, takes out the common options and passes control to the mode named by the first
 * remaining word. Its task gives the exit status: 2 for missing arguments, 1 for settings that
 * can't be loaded or a missing display, otherwise what the mode returns. runToEnd drives such a
 * task from ordinary blocking code and turns an escaped exception into a message and status 1.
 */
#include "cli/CLI.h"
#include "cli/CliRun.h"
#include "cli/ModeWords.h"

#include "cleanup/AppStyle.h"
#include "platform/SpeechAnalyzer.h"
#include "recognition/SpeechRuntime.h"
#include "settings/KeyStore.h"
#include "settings/Paths.h"
#include "support/Error.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>
#include <system_error>

namespace tamblor::CLI {

namespace {

} // namespace

const std::vector<std::string_view>& words()
{
    static const std::vector<std::string_view> list(ModeWords::commonStart.begin(), ModeWords::commonStart.end());
    return list;
}

// Reads a whole text as a number that is finite and not negative: "1e3" gives 1000, "-5" gives 0
// and "5s" gives nothing. The character check also keeps out "inf" and "nan", which from_chars
// would accept.
std::optional<double> readNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (const char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!allowed)
            return std::nullopt;
    }
    // from_chars takes no leading plus sign, so one is dropped here. A second one makes the text
    // invalid.
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // This test holds for out-of-range values too, as from_chars then still points past the digits
    // it matched. It has to come first so that "1e999x" is refused and not saturated.
    if (end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large saturates; too small (or a tiny negative) is 0.
        const bool negative = text.front() == '-';
        // The sign of the exponent tells too small from too large: "1e-999" gives 0 and "1e999"
        // the largest double.
        const auto exponent = text.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && text.substr(exponent + 1).starts_with('-');
        if (negative || tiny)
            return 0.0;
        return std::numeric_limits<double>::max();
    }
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value < 0 ? 0.0 : value;
}

// Only "~" and "~/..." are expanded; "~name/..." stays as it is, and so does every path when HOME
// is unset or empty. With HOME at /home/me, "~/a" becomes "/home/me/a".
std::string expandTilde(const std::string& path)
{
    if (path != "~" && !path.starts_with("~/"))
        return path;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return path;
    return std::string(home) + path.substr(1);
}

// Takes the first match wherever it stands and removes both the option and its value, so later
// code can rely on positions. From {"prog", "--model", "m", "--clean", "hi"} it returns "m" and
// leaves {"prog", "--clean", "hi"}.
std::optional<std::string> takeOption(std::vector<std::string>& arguments, std::string_view option)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != option)
            continue;
        if (i + 1 >= arguments.size())
            return std::nullopt; // the last argument: an ordinary word
        // Copied before the erase, which destroys the element.
        std::string value = arguments[i + 1];
        arguments.erase(
            arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.begin() + static_cast<std::ptrdiff_t>(i + 2));
        return value;
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& arguments, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < arguments.size(); ++i) {
        if (i > from)
            text += ' ';
        text += arguments[i];
    }
    return text;
}

RunContext::RunContext(const CliServices& services, std::vector<std::string> arguments)
    : services(services)
    , arguments(std::move(arguments))
    , cleanupRuntime{services.scheduler, services.pool, services.onDeviceModel, services.apiHosts}
{
}

TranscriptionService RunContext::transcriptionService() const
{
    // The vocabulary is replaced in a copy, so the loaded settings keep their own list.
    // speechRuntime is dereferenced below and must have been set, as run does early on.
    Config::Transcription transcription = config.transcription;
    transcription.vocabulary = vocabulary;
    return TranscriptionService(transcription, env, *speechRuntime);
}

// Builds a cleaner from the settings as they are now, so it has to be called again after
// config.cleanup changes. The spoken side of each active replacement is added to the phrases to
// keep.
LLMCleaner RunContext::makeCleaner() const
{
    LLMCleaner client(config.cleanup, vocabulary, env, const_cast<CleanupRuntime&>(cleanupRuntime));
    for (const auto& rule : dictionary.activeReplacements())
        client.keepPhrases.push_back(rule.say);
    return client;
}

void RunContext::print(std::string_view text) const
{
    // Flushed line by line, so output shows up while a slow mode is still working.
    services.out << text << '\n';
    services.out.flush();
}

void RunContext::printMistake(std::string_view text) const
{
    services.err << text << '\n';
    services.err.flush();
}

// The coroutine keeps only a reference to services, so they must stay alive until the task has
// ended.
Task<int> run(std::vector<std::string> arguments, const CliServices& services)
{
    // Shared because the modes receive the context as well; the reference run stays valid as long
    // as this coroutine holds its pointer.
    auto context = std::make_shared<RunContext>(services, std::move(arguments));
    RunContext& run = *context;

    // Common start: keys, settings, dictionary, clients, then the common options.
    KeyStore keys(services.secrets);
    run.env = Env::load(keys);
    try {
        run.config = Config::load();
    } catch (const std::exception& error) {
        run.printMistake(std::string("config.json: ") + error.what());
        co_return 1;
    }
    if (services.liveSpeechSettings)
        services.liveSpeechSettings(run.config.transcription);
    run.dictionary = PersonalDictionary::load();
    run.vocabulary = run.dictionary.vocabulary(run.config.transcription.vocabulary);
    // Both servers must exist before speechRuntime, which is built from the objects they point to.
    run.englishServer = WhisperServer::makeEnglish(services.scheduler, services.pool);
    run.multilingualServer = WhisperServer::makeMultilingual(services.scheduler, services.pool);
    run.speechRuntime = std::make_unique<SpeechRuntime>(SpeechRuntime{services.scheduler, services.pool,
        *run.englishServer, *run.multilingualServer, services.places, services.speechHosts});
    run.cleaner = run.makeCleaner();

    if (const auto model = takeOption(run.arguments, "--model")) {
        run.config.cleanup.model = *model;
        run.cleaner = run.makeCleaner();
    }
    if (const auto provider = takeOption(run.arguments, "--provider")) {
        run.config.cleanup.provider = *provider;
        run.cleaner = run.makeCleaner();
    }
    // Comes after --model and --provider, because each of those replaces the cleaner and would
    // lose the app name set here. The one word given fills all three fields of FrontApp.
    if (const auto app = takeOption(run.arguments, "--app")) {
        const FrontApp front{*app, *app, *app};
        const auto style = AppStyle::resolve(front, run.config.cleanup.appStyles, run.config.cleanup.style).style;
        run.cleaner->config.style = style;
        run.cleaner->appName = *app;
        run.appName = *app;
        run.print("App: " + *app + " → style " + style);
    }

    // Read only after the options are gone, so "--model m --clean hi" still finds "--clean" at
    // index 1. A word that matches no mode, or none at all, leads to transcribe at the end.
    const std::string word = run.arguments.size() > 1 ? run.arguments[1] : std::string();
    const auto& args = run.arguments;
    if (word == "--clean" || word == "--draft") {
        if (args.size() < 3) {
            run.printMistake(ModeWords::Usage::clean);
            co_return 2;
        }
        co_return co_await cleanTrial(context);
    }
    if (word == "--edit") {
        if (args.size() < 4) {
            run.printMistake(ModeWords::Usage::edit);
            co_return 2;
        }
        co_return co_await cleanTrial(context);
    }
    if (word == "--models") {
        std::optional<std::string> filter;
        if (args.size() > 2) {
            filter = Text::lowercased(args[2]); // as the model names it is matched against
        }
        co_return co_await listModels(filter, services);
    }
    if (word == "--note-demo") {
        const std::string note = joined(args, 2);
        if (note.empty()) {
            run.printMistake(ModeWords::Usage::noteDemo);
            co_return 2;
        }
        co_return co_await noteDemo(context, note);
    }
    if (word == "--record-test")
        co_return co_await recordTest(context);
    if (word == "--live-test") {
        if (args.size() < 3) {
            run.printMistake(ModeWords::Usage::liveTest);
            co_return 2;
        }
        co_return co_await liveTest(context);
    }
    if (word == "--pill-demo") {
        PillDemoRequest request;
        request.look = run.config.ui.pillLook;
        request.position = run.config.ui.pillPosition;
        if (args.size() >= 3) {
            request.look = args[2];
            // "notch" isn't a look of its own: it shows the classic look with the notch flag and
            // position set.
            if (args[2] == "notch") {
                request.look = "classic";
                request.notch = true;
                request.position = "notch";
            }
        }
        if (args.size() >= 4) {
            // An unreadable number leaves the request's default, a negative one counts as 0, and
            // one above the maximum is lowered with a message.
            if (const auto seconds = readNumber(args[3]))
                request.seconds = *seconds;
            if (request.seconds > PillDemoRequest::maxSeconds) {
                request.seconds = PillDemoRequest::maxSeconds;
                run.printMistake(fmt::format("--pill-demo shows each state for at most {} seconds",
                    static_cast<int>(PillDemoRequest::maxSeconds)));
            }
        }
        if (args.size() >= 5) {
            request.folder = expandTilde(args[4]);
            // The overload with an error code doesn't throw, and its result is ignored: a folder
            // that can't be made doesn't stop the demo here.
            std::error_code ignored;
            std::filesystem::create_directories(*request.folder, ignored);
        }
        if (!services.pillDemo) {
            run.printMistake("--pill-demo needs a display: " + services.noDisplayReason);
            co_return 1;
        }
        co_return co_await services.pillDemo(request);
    }
    if (word == "--check")
        co_return co_await check(context);
    co_return co_await transcribe(context);
}

} // namespace tamblor::CLI

namespace tamblor::CLI {

namespace {

// How a job ended. awaitEnding sets exactly one of the two fields; while both are empty the job is
// still running.
struct Ending {
    std::optional<int> status;
    std::exception_ptr error;
};

// Catches everything, since the coroutine is detached and has no awaiter to receive an exception.
// Its parameters are values and therefore live in its own frame.
Task<void> awaitEnding(Task<int> job, std::shared_ptr<Ending> ending)
{
    try {
        ending->status = co_await std::move(job);
    } catch (...) {
        ending->error = std::current_exception();
    }
}

} // namespace

int runToEnd(Task<int> job, std::ostream& err, const std::function<void(const std::function<bool()>&)>& pump)
{
    // Shared with the detached coroutine, which could outlast this call if pump returned early.
    auto ending = std::make_shared<Ending>();
    awaitEnding(std::move(job), ending).detach();
    // pump must keep the job's work going until the condition holds. If it returns sooner, neither
    // field is set and the result is 1 without a message.
    pump([ending] { return ending->status.has_value() || ending->error != nullptr; });
    if (ending->status)
        return *ending->status;
    if (ending->error)
        err << "Error: " << errorText(ending->error) << '\n';
    err.flush();
    return 1;
}

} // namespace tamblor::CLI
