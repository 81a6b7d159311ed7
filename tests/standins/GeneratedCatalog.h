#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tamblor::test {

// A large, realistic OpenRouter model list, the same for the same seed: text models from about
// 20 vendors with long descriptions, extra keys, nulls and free models, interleaved with one of
// every entry the catalogue must drop, and a host list per model.
struct GeneratedCatalog {
    // The "/api/v1/models" reply.
    std::string modelsReply;
    // The ids the catalogue keeps, in reply order, and the ones it drops (each id says why).
    std::vector<std::string> keptIds;
    std::vector<std::string> droppedIds;
    // How many of the kept models are free.
    std::size_t freeCount = 0;
    // The "/api/v1/models/<id>/endpoints" reply of every kept model.
    std::map<std::string, std::string> hostLists;
};

// `textModels` kept models (some of them free), plus the dropped entries.
GeneratedCatalog generateCatalog(std::size_t textModels, std::uint32_t seed = 1);

} // namespace tamblor::test
