#pragma once

#include "settings/Config.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

struct SpeechPlaces;

// Where model files are published: base + "/" + account + "/whisper.cpp/resolve/main/" + file.
struct ModelHost {
    std::string base = "https://huggingface.co";
    std::string account = "ggerganov";
};

// One entry of the speech-model catalogue: a whisper.cpp model file with its exact size and
// SHA-256 digest, plus the rules for which models the settings need.
struct SpeechModel {
    std::string name;
    std::string title;
    std::string detail;
    std::int64_t bytes = 0;
    std::string sha256; // 64 lower-case hex digits

    bool operator==(const SpeechModel&) const = default;

    // The catalogue, in order: English, then German.
    static const std::vector<SpeechModel>& catalogue();
    static const SpeechModel& english();
    static const SpeechModel& german();
    static std::optional<SpeechModel> named(const std::string& name);
    // Bytes / 1,000,000 rounded half away from zero, then " MB".
    static std::string format(std::int64_t bytes);

    std::string fileName() const { return "ggml-" + name + ".bin"; }
    std::string partFileName() const { return fileName() + ".part"; }
    std::string url(const ModelHost& host = {}) const;

    // Whether the file these settings would use for this model's role exists.
    bool isAvailable(const Config::Transcription& config, const SpeechPlaces& places) const;
    // Exactly `bytes` bytes with the digest `sha256`. An entry without a digest never verifies.
    bool verify(const std::filesystem::path& file) const;

    static std::optional<SpeechModel> essential(const Config::Transcription& config);
    static std::vector<SpeechModel> needed(const Config::Transcription& config);
    static std::vector<SpeechModel> missing(const Config::Transcription& config, const SpeechPlaces& places);
};

} // namespace tamblor
