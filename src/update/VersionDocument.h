#pragma once

#include "update/UpdateService.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The small JSON file the update service publishes at UpdateService::endpoint(), read by the
// update checker ("version", "download") and by the self-updater ("version", "file", "sha256").
// Keys other than those are ignored.
namespace VersionDocument {

// The document's top-level object; nothing when the body isn't JSON or isn't an object.
std::optional<nlohmann::json> read(std::string_view body);
// "version": a text, horizontal white space trimmed from both ends (line breaks stay), not empty,
// then one leading lower-case "v" removed. Nothing when missing, not a text or empty.
std::optional<std::string> version(const nlohmann::json& document);
// The value of `key` when it is a text that parses as an address with the scheme "https" and the
// host exactly the service's web host or its bare domain (case-sensitive); nothing otherwise.
std::optional<std::string>
serviceAddress(const nlohmann::json& document, std::string_view key, const UpdateService& service);

} // namespace VersionDocument
} // namespace tamblor
