#pragma once

#include "recognition/SpeechModel.h"

#include "support/Executor.h"
#include "support/Scheduler.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tamblor {

// Downloads, resumes, verifies and installs speech-model files, with progress per model.
// One instance for the program (made by the app shell); used on the main thread only: its
// callbacks run there too. The transfer and the verification run on the worker pool.
// A file is installed under its final name only after its size and SHA-256 matched.
class ModelDownloader final {
public:
    struct Progress {
        enum class State { downloading, verifying, failed };
        State state = State::downloading;
        std::int64_t received = 0;
        std::int64_t total = 0;
        std::string message; // the failure text shown to the user

        bool operator==(const Progress&) const = default;
    };
    // Bytes available on the volume of a folder; none when it cannot tell (then unlimited).
    using FreeSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

    ModelDownloader(Scheduler& scheduler,
        Executor& pool,
        std::filesystem::path modelsDir,
        ModelHost host = {},
        FreeSpace freeSpace = {});
    ~ModelDownloader();
    ModelDownloader(const ModelDownloader&) = delete;
    ModelDownloader& operator=(const ModelDownloader&) = delete;

    void download(const SpeechModel& model);
    void cancel(const SpeechModel& model);

    // Models downloading, being verified or failed; no entry = idle.
    const std::map<std::string, Progress>& progress() const;
    // Whether any model is downloading or being verified.
    bool isBusy() const;

    void setOnChange(std::function<void()> callback);
    void setOnInstalled(std::function<void(const SpeechModel&)> callback);

    static std::optional<std::int64_t> availableSpace(const std::filesystem::path& folder);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace tamblor
