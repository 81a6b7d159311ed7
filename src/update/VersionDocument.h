#pragma once

#include "update/UpdateService.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The small JSON file the update service publishes at UpdateService::endpoint(), read by the
// update checker ("version", "download") and by the self-updater ("version", "file", "sha256").
// Keys other than those are ignored.
namespace VersionDocument {

// The request for the document at the service's address, with these headers and time limit.
HttpRequest request(const UpdateService& service, HttpHeaders headers, std::chrono::milliseconds timeout);

// The document's top-level object and its version; nothing when the body isn't JSON, isn't an
// object or has no usable version.
struct Versioned {
    nlohmann::json document;
    std::string version;
};
std::optional<Versioned> read(std::string_view body);
// "version": a text, horizontal white space trimmed from both ends (line breaks stay), not empty,
// then one leading lower-case "v" removed. Nothing when missing, not a text, or empty before or
// after the "v" is removed.
std::optional<std::string> version(const nlohmann::json& document);
// The value of `key` when it is a text that parses as an address with the scheme "https" and the
// host exactly the service's web host or its bare domain (case-sensitive); nothing otherwise.
std::optional<std::string>
serviceAddress(const nlohmann::json& document, std::string_view key, const UpdateService& service);

} // namespace VersionDocument
} // namespace tamblor
