/*
 * Holds the list of speech models and answers which of them the settings call for, which are
 * absent, and whether a file is the genuine one. needed() picks by engine and language mode, and
 * missing() filters that by isAvailable(), which looks only for a file; verify() is the costlier
 * check of size and digest. Engines other than the local one need no model.
 */
#include "recognition/SpeechModel.h"

#include "recognition/LanguageMode.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechText.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cmath>
#include <fstream>
#include <memory>

namespace tamblor {
namespace {

bool isLocal(const Config::Transcription& config)
{
    return SpeechText::lowercased(config.engine) == "local";
}

// Reads in chunks so that a large model never sits in memory whole. The last read usually comes up
// short and fails the stream, but gcount() still tells how much to hash: 264,477,561 bytes take 31
// full chunks and one of 4,430,713. If the digest can't be set up, the result is empty.
std::string sha256Hex(std::ifstream& in)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    constexpr std::size_t chunk = 8 * 1024 * 1024;
    std::vector<char> buffer(chunk);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(chunk));
        const auto got = in.gcount();
        if (got <= 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

} // namespace

const std::vector<SpeechModel>& SpeechModel::catalogue()
{
    // english() and german() pick by position, so the order is fixed. A model's size and digest
    // must change together, or verify() rejects its file.
    static const std::vector<SpeechModel> entries = {
        {"small.en-q8_0", "English", "For English and Automatic", 264'477'561,
            "67a179f608ea6114bd3fdb9060e762b588a3fb3bd00c4387971be4d177958067"},
        {"small-q8_0", "German", "For Deutsch and Automatic", 264'464'607,
            "49c8fb02b65e6049d5fa6c04f81f53b867b5ec9540406812c643f177317f779f"},
    };
    return entries;
}

const SpeechModel& SpeechModel::english()
{
    return catalogue()[0];
}

const SpeechModel& SpeechModel::german()
{
    return catalogue()[1];
}

std::optional<SpeechModel> SpeechModel::named(const std::string& name)
{
    for (const auto& entry : catalogue())
        if (entry.name == name)
            return entry;
    return std::nullopt;
}

// Decimal megabytes: 264,477,561 bytes give "264 MB".
std::string SpeechModel::format(std::int64_t bytes)
{
    return fmt::format("{} MB", static_cast<std::int64_t>(std::round(static_cast<double>(bytes) / 1'000'000.0)));
}

std::string SpeechModel::url(const ModelHost& host) const
{
    return host.base + "/" + host.account + "/whisper.cpp/resolve/main/" + fileName();
}

// An entry that is not equal to german() in every field is looked up in the English role. The
// error code makes an unreadable path count as absent instead of throwing.
bool SpeechModel::isAvailable(const Config::Transcription& config, const SpeechPlaces& places) const
{
    const bool isGerman = *this == german();
    const std::string path = isGerman ? LocalWhisper::resolve(places, config.multilingualModel, german())
                                      : LocalWhisper::resolve(places, config.localModel, english());
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The cheap checks come first, so a file of the wrong size is turned down without being hashed.
bool SpeechModel::verify(const std::filesystem::path& file) const
{
    if (sha256.size() != 64)
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || static_cast<std::int64_t>(size) != bytes)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    return sha256Hex(in) == sha256;
}

// A single model even in automatic mode: the English one, where needed() names both.
std::optional<SpeechModel> SpeechModel::essential(const Config::Transcription& config)
{
    if (!isLocal(config))
        return std::nullopt;
    return languageModeFrom(config.languageMode) == LanguageMode::german ? german() : english();
}

std::vector<SpeechModel> SpeechModel::needed(const Config::Transcription& config)
{
    if (!isLocal(config))
        return {};
    switch (languageModeFrom(config.languageMode)) {
    case LanguageMode::english:
        return {english()};
    case LanguageMode::german:
        return {german()};
    case LanguageMode::automatic:
        return {english(), german()};
    }
    return {};
}

// Keeps the order of needed(), English before German.
std::vector<SpeechModel> SpeechModel::missing(const Config::Transcription& config, const SpeechPlaces& places)
{
    std::vector<SpeechModel> result;
    for (const auto& model : needed(config))
        if (!model.isAvailable(config, places))
            result.push_back(model);
    return result;
}

} // namespace tamblor
