/*
 * Builds a reproducible model list as JSON text, together with the ids a reader of it should keep
 * or drop. One random generator, seeded by the caller, is passed through the helpers, so the order
 * of draws is part of the result: adding, removing or moving a draw changes what is generated
 * after it. Kept entries come from textModel() and hostList(); dropped ones start as the same kind
 * of entry and are then damaged by a function from droppedKinds(). Ids are noted as entries are
 * appended, which keeps the id lists in reply order.
 */
#include "standins/GeneratedCatalog.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <random>

namespace tamblor::test {

namespace {

using Json = nlohmann::ordered_json;

// The slug goes into the id, the display form into the readable name.
struct Vendor {
    const char* slug;
    const char* display;
};

// The last slug is not ASCII, so whenever it is drawn, the id and the host list path made from it
// contain UTF-8.
constexpr std::array<Vendor, 20> vendors{{{"openai", "OpenAI"}, {"anthropic", "Anthropic"}, {"google", "Google"},
    {"meta-llama", "Meta"}, {"mistralai", "Mistral"}, {"qwen", "Qwen"}, {"deepseek", "DeepSeek"}, {"cohere", "Cohere"},
    {"x-ai", "xAI"}, {"nvidia", "NVIDIA"}, {"microsoft", "Microsoft"}, {"amazon", "Amazon"},
    {"perplexity", "Perplexity"}, {"nousresearch", "Nous"}, {"01-ai", "01.AI"}, {"ai21", "AI21"}, {"liquid", "Liquid"},
    {"thudm", "THUDM"}, {"moonshotai", "MoonshotAI"}, {"ärztekammer", "Ärztekammer"}}};

// Families may repeat freely; the version number built in generateCatalog() is what keeps ids
// apart.
constexpr std::array<const char*, 8> families{"nova", "sonic", "atlas", "orbit", "quill", "lumen", "ember", "tide"};

// Prices as OpenRouter writes them: plain decimals, "0.0000025".
std::string priceText(double perToken)
{
    // Fixed notation avoids exponents. 0.0000025 becomes "0.000002500000" and is trimmed to
    // "0.0000025"; 0 shrinks to "0." and then "0". Trimming stops at the point, so 10 doesn't lose
    // its own zero.
    std::string text = fmt::format("{:.12f}", perToken);
    while (text.size() > 1 && text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

std::string description(std::mt19937& random, const std::string& name)
{
    // The quotes and line breaks here must be escaped in JSON, which dump() does; the other
    // scripts stay as UTF-8.
    static constexpr std::array<const char*, 10> sentences{
        "It follows instructions closely and keeps a consistent tone across long conversations. ",
        "Trained on a broad mix of web text, code and curated dialogue, with a knowledge cut-off in late 2024. ",
        "Supports tool calling, structured outputs and a \"reasoning\" mode that can be switched off per request. ",
        "Benchmarks: 86.4 on MMLU, 72.1 on HumanEval, 91.0 on GSM8K (see the model card for details). ",
        "Grüße aus München — multilingual quality covers 29 languages, including 日本語 and العربية. ",
        "Context windows beyond 128k tokens are served by selected hosts only.\n\nRates may change. ",
        "A mixture-of-experts design activates 22B of 235B parameters per token for fast, cheap inference. ",
        "Use of this model is subject to the provider's acceptable-use policy and <b>terms</b> & conditions. ",
        "Ideal for summarisation, extraction, classification and drafting short replies. ",
        "Note: the free variant is rate-limited and its prompts may be logged by the host. "};
    std::string text = name + " is a general-purpose language model. ";
    // 9 to 14 sentences, drawn with repetition.
    const std::size_t count = 9 + random() % 6;
    for (std::size_t i = 0; i < count; ++i)
        text += sentences[random() % sentences.size()];
    return text;
}

// A kept text model with everything a real entry carries.
Json textModel(std::mt19937& random, const std::string& id, const std::string& name, double prompt, double completion)
{
    // The ordered JSON type writes keys in the order they are set here.
    Json model = Json::object();
    model["id"] = id;
    model["canonical_slug"] = id + "-20250101";
    model["hugging_face_id"] = random() % 3 == 0 ? Json(nullptr) : Json(id);
    model["name"] = name;
    model["created"] = 1'690'000'000 + static_cast<std::int64_t>(random() % 60'000'000);
    model["description"] = description(random, name);
    // Powers of two from 2^13 = 8192 to 2^19 = 524288, or null in about one of eleven entries.
    model["context_length"] = random() % 11 == 0 ? Json(nullptr) : Json(std::int64_t{1} << (13 + random() % 7));
    // nlohmann makes a brace list an object only if each element is a pair led by a string. The
    // outer list therefore becomes an object, and {"text"} an array with one element.
    model["architecture"] = {{"modality", "text->text"}, {"input_modalities", {"text"}},
        {"output_modalities", {"text"}}, {"tokenizer", "Other"}, {"instruct_type", nullptr}};
    // Prices are strings, not numbers, so readers have to parse them.
    model["pricing"] = {{"prompt", priceText(prompt)}, {"completion", priceText(completion)}, {"request", "0"},
        {"image", "0"}, {"web_search", "0"}, {"internal_reasoning", "0"}};
    model["top_provider"] = {{"context_length", 131072},
        {"max_completion_tokens", random() % 2 ? Json(nullptr) : Json(16384)}, {"is_moderated", random() % 2 == 0}};
    model["per_request_limits"] = nullptr;
    model["supported_parameters"]
        = {"tools", "tool_choice", "max_tokens", "temperature", "top_p", "stop", "frequency_penalty", "seed"};
    return model;
}

Json hostList(std::mt19937& random, const std::string& id, double prompt, double completion)
{
    Json endpoints = Json::array();
    // One to four hosts. A later host that draws 5 gets the factor 1.5, so a list price of
    // 0.000002 becomes 0.000003. A price of 0 stays 0 at each host.
    const std::size_t hosts = 1 + random() % 4;
    for (std::size_t i = 0; i < hosts; ++i) {
        // The first host charges the list price; others up to three times as much.
        const double factor = i == 0 ? 1.0 : 1.0 + static_cast<double>(random() % 21) / 10.0;
        endpoints.push_back({{"name", fmt::format("Host{} | {}", i, id)}, {"context_length", 131072},
            {"pricing",
                {{"prompt", priceText(prompt * factor)}, {"completion", priceText(completion * factor)},
                    {"request", "0"}, {"image", "0"}}},
            {"provider_name", fmt::format("Host{}", i)}, {"quantization", i % 2 ? "fp8" : "bf16"},
            {"max_completion_tokens", nullptr}, {"supported_parameters", {"max_tokens", "temperature"}}, {"status", 0},
            {"uptime_last_30m", 99.5}});
    }
    return {{"data",
        {{"id", id}, {"name", id}, {"created", 1'700'000'000}, {"description", "…"},
            {"architecture", {{"modality", "text->text"}}}, {"endpoints", std::move(endpoints)}}}};
}

// One of every entry the catalogue must drop, with the reason it was made for.
std::vector<std::pair<std::string, std::function<void(Json&)>>> droppedKinds()
{
    // Returns a change that sets both prices. The inner lambda copies just the pointers, so the
    // arguments must outlive it, as string literals do. Several texts used below, such as "inf",
    // "nan", "0x1p-20" and one with a leading blank, are accepted by strtod, so a plain conversion
    // would not reject them.
    const auto price = [](const char* prompt, const char* completion) {
        return [=](Json& model) {
            model["pricing"]["prompt"] = prompt;
            model["pricing"]["completion"] = completion;
        };
    };
    // An entry without a change is an otherwise ordinary text model, so its id alone must get it
    // dropped; the mixed-case ids require matching that ignores case. Where there is a change, one
    // property is spoiled and the rest stays valid, so an entry that slips through points to the
    // rule that failed.
    return {
        {"vendor/reasoner:batch", {}},
        {"Vendor/Reasoner-Large:BATCH", {}},
        {"openrouter/auto", {}},
        {"OpenRouter/Optimus", {}},
        {"meta-llama/llama-guard-3-8b", {}},
        {"google/Shield-GUARD-2", {}},
        {"vendor/content-safety-1", {}},
        {"vendor/image-maker",
            [](Json& m) {
                // Text among the outputs is not enough: a second output kind drops the model,
                // whereas extra input kinds are fine for kept models.
                m["architecture"]["output_modalities"] = {"text", "image"};
            }},
        {"vendor/image-only", [](Json& m) { m["architecture"]["output_modalities"] = {"image"}; }},
        {"vendor/hears-only", [](Json& m) { m["architecture"]["input_modalities"] = {"audio"}; }},
        {"vendor/no-pricing", [](Json& m) { m.erase("pricing"); }},
        {"vendor/null-pricing", [](Json& m) { m["pricing"] = nullptr; }},
        {"vendor/no-prompt-price", [](Json& m) { m["pricing"].erase("prompt"); }},
        {"vendor/null-completion-price", [](Json& m) { m["pricing"]["completion"] = nullptr; }},
        {"vendor/negative", price("-1", "0.000001")},
        {"vendor/words", price("free", "0")},
        {"vendor/infinite", price("0.000001", "inf")},
        {"vendor/not-a-number", price("nan", "0.000001")},
        {"vendor/overflow", price("1e999", "0.000001")},
        {"vendor/hex", price("0x1p-20", "0.000001")},
        {"vendor/blank", price(" 0.000001", "0.000001")},
        {"vendor/empty-price", price("", "0.000001")},
        {"vendor/comma", price("0,000001", "0.000001")},
    };
}

} // namespace

// With textModels at 0 the reply still contains the dropped entries, because the closing loop adds
// whatever the main loop did not place.
GeneratedCatalog generateCatalog(std::size_t textModels, std::uint32_t seed)
{
    std::mt19937 random(seed);
    GeneratedCatalog catalog;
    Json data = Json::array();
    const auto dropped = droppedKinds();
    std::size_t nextDropped = 0;
    // Appends the next dropped entry and its id. Callers check first that one is left, as the
    // index is not checked here.
    const auto addDropped = [&] {
        const auto& [id, change] = dropped[nextDropped++];
        Json entry = textModel(random, id, "Dropped: " + id, 0.000001, 0.000002);
        if (change)
            change(entry);
        data.push_back(std::move(entry));
        catalog.droppedIds.push_back(id);
    };
    // Spreads the dropped entries evenly: 240 models and 23 kinds give 240 / 24 = 10, so one
    // follows i = 9, 19 and so on up to 229. Below 24 models the division gives 0, and the minimum
    // of 1 prevents a modulus by zero.
    const std::size_t dropEvery = std::max<std::size_t>(1, textModels / (dropped.size() + 1));
    for (std::size_t i = 0; i < textModels; ++i) {
        const Vendor& vendor = vendors[random() % vendors.size()];
        const std::string family = families[random() % families.size()];
        // The version is unique for each i, for example "3.3" for i = 23, so ids can't collide
        // even if vendor, family and size repeat. The host lists are keyed by id and depend on
        // this.
        const std::string model = fmt::format("{}-{}.{}-{}b", family, 1 + i / 10, i % 10, 7 + random() % 400);
        const bool isFree = i % 9 == 4;
        const std::string id = fmt::format("{}/{}{}", vendor.slug, model, isFree ? ":free" : "");
        const std::string name = fmt::format("{}: {}{}", vendor.display, model, isFree ? " (free)" : "");
        // Per token: from $0.02 to $15 per million prompt tokens, completions 2-5 times as much.
        const double prompt = isFree ? 0.0 : static_cast<double>(2 + random() % 1500) / 100'000'000.0;
        // Also drawn for free models, where the product remains 0.
        const double completion = prompt * static_cast<double>(2 + random() % 4);
        Json entry = textModel(random, id, name, prompt, completion);
        if (i % 13 == 6)
            entry.erase("name"); // listed under its id
        // Comes after the erase and wins where both apply: at i = 71 the name is null, not absent.
        if (i % 17 == 3)
            entry["name"] = nullptr;
        // Still a kept model: a missing architecture is no reason to drop it.
        if (i % 19 == 2)
            entry.erase("architecture");
        // At i = 97 the architecture was just erased; operator[] creates it anew with
        // input_modalities as its only member.
        if (i % 23 == 5)
            entry["architecture"]["input_modalities"] = {"text", "image", "file"};
        data.push_back(std::move(entry));
        catalog.keptIds.push_back(id);
        catalog.freeCount += isFree ? 1 : 0;
        catalog.hostLists[id] = hostList(random, id, prompt, completion).dump();
        if (i % dropEvery == dropEvery - 1 && nextDropped < dropped.size())
            addDropped();
    }
    // Adds the kinds that found no place above; with 5 models, 18 of the 23 are appended here.
    while (nextDropped < dropped.size())
        addDropped();
    catalog.modelsReply = Json{{"data", std::move(data)}}.dump();
    return catalog;
}

} // namespace tamblor::test
