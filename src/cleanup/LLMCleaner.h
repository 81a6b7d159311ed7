#pragma once

#include "cleanup/CleanupRuntime.h"

#include "settings/Config.h"
#include "settings/Env.h"
#include "support/Cancellation.h"
#include "support/Error.h"
#include "support/Task.h"
#include "text/OutputLanguage.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamblor {

class Scheduler;

// The client of every language-model request of the dictation side: cleaning a transcript,
// editing a selection by voice and drafting a text. A plain value built from the current settings
// for one request and dropped afterwards. Its operations copy the value, so it may go away while
// they run; the runtime must outlive them.
class LLMCleaner final {
public:
    enum class Provider { openrouter, anthropic, openai, groq, ollama, apple };

    // The outcome of every request.
    struct Result {
        std::string text; // for a failed cleanup, the heard text
        std::optional<double> cost; // US dollars, when the provider reports it
        bool translated = false;
        std::optional<std::string> problem; // why the model's answer was not used, for the pill

        // A text that went to no model: no cost, not translated, no problem.
        static Result plain(std::string text) { return {std::move(text), std::nullopt, false, std::nullopt}; }

        bool operator==(const Result&) const = default;
    };

    // One model answer as the provider sent it.
    struct Reply {
        std::string text;
        std::optional<double> cost;
        bool cutOff = false; // stopped at the response-token limit

        bool operator==(const Reply&) const = default;
    };

    // The provider answered with another status than 200 (redirects are never followed).
    class HTTPError final : public Error {
    public:
        // `body` is the start of the reply, already made safe to show.
        HTTPError(long status, std::string body);
        long status() const { return m_status; }
        const std::string& body() const { return m_body; }

    private:
        long m_status;
        std::string m_body;
    };

    // No answer within the deadline (also for edits and drafts).
    class NoAnswer final : public Error {
    public:
        explicit NoAnswer(double seconds);
        double seconds() const { return m_seconds; }

    private:
        double m_seconds;
    };

    class EditError final : public Error {
    public:
        enum class Kind { noProvider, empty, cutOff };
        explicit EditError(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // One model call, started with the token it must stop on.
    using Operation = std::function<Task<Reply>(CancellationToken)>;

    // What clean() sends when the text goes to the model (public for the benchmark).
    struct CleanCall {
        Provider provider = Provider::openrouter;
        std::string model;
        std::string system;
        std::string user;
        int maxTokens = 0;
        double deadline = 0; // seconds, also the network time-out
        std::optional<double> hedgeDelay; // seconds before a second identical request
        std::optional<OutputLanguage::Target> target;
        std::size_t count = 0; // characters of the heard text
    };

    LLMCleaner(Config::Cleanup config, std::string vocabulary, Env env, CleanupRuntime& runtime);

    // The value's fields; callers adjust them before a request.
    Config::Cleanup config;
    std::string vocabulary; // comma-separated terms to spell exactly
    Env env;
    std::optional<std::string> appName;
    std::vector<std::string> keepPhrases; // spoken forms of the dictionary's replacement rules
    bool midSentence = false;
    std::vector<std::string> scratchPhrases;
    bool forceModel = false; // a scratch phrase partway through: no local shortcuts, no lower bound
    std::string language = "en"; // code of the spoken language

    // Provider text form ("openrouter"), key name, default model and display name.
    static std::string_view name(Provider provider);
    static std::optional<std::string_view> keyName(Provider provider);
    static std::string_view defaultModel(Provider provider);
    static std::string_view displayName(Provider provider);

    // The provider that will serve requests; none when cleanup is off or cannot run.
    std::optional<Provider> provider() const;
    // The provider the settings and keys choose, given whether the on-device model can be used.
    static std::optional<Provider>
    chooseProvider(const Config::Cleanup& config, const Env& env, bool onDeviceAvailable);
    // The keys the keyring couldn't give (Env::isUnreadable) that would be chosen if it could: the
    // chosen provider may change once they are read.
    static std::vector<std::string> unreadableCandidateKeys(const Config::Cleanup& config, const Env& env);
    std::optional<std::string> model() const;
    // One line for menus, logs and the command line.
    std::string summary() const;
    // The base address of the chosen cloud API, for warming the connection.
    std::optional<std::string> warmUpURL() const;
    // The language code of the text cleanup writes ("other" for an unknown output language).
    std::string writtenLanguage() const;
    std::optional<OutputLanguage::Target> translationTarget() const;

    // The system prompts.
    std::string systemPrompt() const;
    std::string applePrompt() const;
    std::string editPrompt() const;
    std::string draftPrompt() const;

    // Clean one transcript. Never fails: a problem gives the heard text and a short `problem`;
    // a cancellation gives the heard text silently.
    Task<Result> clean(std::string text, CancellationToken token = {}) const;
    // Edit a selection as the spoken instruction asks. Throws EditError, NoAnswer, HTTPError,
    // HttpError, the on-device model's errors and Cancelled.
    Task<Result> edit(std::string selection, std::string instruction, CancellationToken token = {}) const;
    // Write a text from a spoken request. Throws as edit().
    Task<Result> draft(std::string request, CancellationToken token = {}) const;

    // The synchronous halves of clean(): the local decisions (a finished Result, or the call to make)
    // and the checks of the model's reply.
    std::variant<Result, CleanCall> planClean(const std::string& text) const;
    Result acceptReply(const std::string& raw, const CleanCall& call, Reply reply, double seconds) const;

    // The operation against a timer of `seconds`: its result, or NoAnswer. The operation has
    // ended (cancelled if need be) when this returns.
    static Task<Reply> withDeadline(Scheduler& scheduler, double seconds, Operation operation, CancellationToken token);
    // The operation, and the same again alongside once `secondAfter` has passed without an answer;
    // the first answer wins.
    static Task<Reply>
    firstAnswer(Scheduler& scheduler, double secondAfter, Operation operation, CancellationToken token);

    std::string cleanupMessage(std::string_view text, Provider provider) const;
    static std::string
    strippingEchoedList(std::string_view reply, std::string_view raw, const std::vector<std::string>& terms);
    // The short pill text for a failed request.
    static std::string problem(const std::exception& error, Provider provider);
    static std::string problem(const std::exception_ptr& error, Provider provider);

    // The settings an edit's cleaner is built with.
    static Config::Cleanup editSettings(Config::Cleanup config, const Env& env);
    // The reply without wrapping tags and code fence. For an edit, pass the selection: a tag or a
    // fence that the selection itself contains is kept.
    static std::string stripEditWrapping(std::string_view reply,
        std::optional<std::string_view> selection = std::nullopt);
    static std::string editSummary(std::string_view before, std::string_view after, std::string_view verb);
    static bool isUnchanged(std::string_view text, std::string_view original);

    // Local tidy and the clean-text test. German ("de") keeps "um" and "er", which are words there.
    static constexpr std::string_view fillerPattern = R"((?i)\b(?:u+m+|u+h+|e+r+m*|a+h+|h+m+|ä+h+m*|ö+h+m*)\b[,.]?\s*)";
    static int wordCount(std::string_view text, std::string_view language);
    static int sentenceCount(std::string_view text);
    static std::string localTidy(std::string_view text, std::string_view style, std::string_view language);
    static std::string localFinish(std::string_view text, std::string_view style);
    static std::optional<std::string>
    reasonForModel(std::string_view text, std::string_view style, std::string_view language);

    CleanupRuntime& runtime() const { return *m_runtime; }

private:
    // The answer of one edit or draft call.
    struct Written {
        Provider provider;
        std::string model;
        Reply reply;
        double seconds; // from sending to the answer
        // "Edit via …" / "Draft via …".
        void log(std::string_view verb, std::size_t countBefore, std::string_view text) const;
    };

    static Task<Result> cleanJob(LLMCleaner self, std::string text, CancellationToken token);
    static Task<Result>
    editJob(LLMCleaner self, std::string selection, std::string instruction, CancellationToken token);
    static Task<Result> draftJob(LLMCleaner self, std::string request, CancellationToken token);
    // Throws EditError (no provider, cut off), NoAnswer and the call's errors.
    static Task<Written> writeJob(LLMCleaner self,
        std::string system,
        std::string user,
        int maxTokens,
        double deadline,
        CancellationToken token);
    // One call to the chosen provider.
    Operation call(Provider provider,
        std::string model,
        std::string system,
        std::string user,
        int maxTokens,
        double timeout) const;

    CleanupRuntime* m_runtime;
};

} // namespace tamblor
