#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The system's on-device live speech analyser with a progressive transcriber, for showing the
// words while the user speaks. Every function may block: call them off the main thread
// (isSupported() excepted).
class SpeechAnalyzer {
public:
    struct Result {
        std::string text;
        bool isFinal = false; // final results settle; volatile ones are the current guess

        bool operator==(const Result&) const = default;
    };

    // One analysis of one input stream in one language. write() and finish() are safe from any
    // thread; nextResult() is read by one thread.
    class Run {
    public:
        virtual ~Run() = default;
        // The sample rate the analyser wants (mono float).
        virtual int sampleRate() const = 0;
        virtual void write(std::vector<float> samples) = 0;
        // Ends the input; the results end once the analyser has caught up.
        virtual void finish() = 0;
        // Ends the analysis at once: work under way is abandoned and the results end without
        // waiting for it. Safe from any thread.
        virtual void cancel() { finish(); }
        // The next result, waiting for it; none when the results have ended.
        virtual std::optional<Result> nextResult() = 0;
    };

    virtual ~SpeechAnalyzer() = default;

    // Whether this system has a live analyser at all; when not, why.
    virtual bool isSupported() const = 0;
    virtual std::string unsupportedReason() const = 0;
    // Whether the speech model for the locale (such as "de-DE") is installed.
    virtual bool isModelInstalled(const std::string& locale) = 0;
    // Downloads and installs it. Throws Error.
    virtual void installModel(const std::string& locale) = 0;
    // Starts an analysis; none when the analyser has no audio format for this locale.
    virtual std::unique_ptr<Run> start(const std::string& locale) = 0;
};

} // namespace tamblor
