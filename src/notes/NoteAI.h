#pragma once

#include "notes/NoteAction.h"
#include "settings/Config.h"
#include "settings/Env.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class Executor;
struct ApiHosts;

// The notes-model client: one OpenRouter chat-completion request turns a note's text into one
// written output. A plain value holding no state between requests; the inbox keeps one, built by
// the app shell from the current settings.
class NoteAI final {
public:
    struct Result {
        std::optional<std::string> title; // only when a title was asked for and the reply had one
        std::string text;
        std::optional<double> cost; // US dollars, as the service reports it
        std::string model; // the model that was asked for

        bool operator==(const Result&) const = default;
    };

    struct Split {
        std::optional<std::string> title;
        std::string text;

        bool operator==(const Split&) const = default;
    };

    // hosts.openRouter is where the requests go; they run on `executor` (the shared worker pool),
    // which must outlive every request.
    NoteAI(Config::NotesSettings settings, Env env, std::string spelling, const ApiHosts& hosts, Executor& executor);

    Config::NotesSettings settings;
    Env env;
    std::string spelling; // cleanup.spelling: "american" or "british", any case

    // One request. The model is the action's own, else settings.model; with wrapInNote the text goes
    // between "<note>" and "</note>" lines. Resumes on the main thread. Fails with
    // TranscriptionError::noAPIKey without a key, HttpError on transport failures,
    // TranscriptionError::api for a status other than 200 (after one retry of a 400 without
    // "reasoning") or an empty reply, JsonSyntaxError for an answer that is not JSON, Cancelled.
    // The value is copied into the job, so it may be dropped while the request runs.
    Task<Result> run(NoteAction action,
        std::string text,
        std::string language,
        bool wantTitle,
        bool wrapInNote,
        CancellationToken token = {}) const;

    std::string systemPrompt(const NoteAction& action, std::string_view language, bool wantTitle) const;
    // The request body (without "reasoning" for the retry after a 400).
    std::string requestBody(const NoteAction& action,
        std::string_view text,
        std::string_view language,
        bool wantTitle,
        bool wrapInNote,
        bool withReasoning = true) const;

    // "max_tokens": the text's characters plus 2500, at most 6000.
    static int maxTokens(std::string_view text);
    // The reply parser: an optional "TITLE:" first line and a "---" line, then the text without
    // Markdown headings and bold markers.
    static Split split(std::string_view reply, bool wantTitle);
    // The title shown for a note without one: its first six words ("…" when there are more), else "Note".
    static std::string fallbackTitle(std::string_view text);

private:
    static Task<Result> request(NoteAI ai,
        NoteAction action,
        std::string text,
        std::string language,
        bool wantTitle,
        bool wrapInNote,
        CancellationToken token);

    std::string m_openRouter;
    Executor* m_executor;
};

} // namespace tamblor
