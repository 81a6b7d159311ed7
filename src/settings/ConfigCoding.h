#pragma once

#include "settings/Config.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace tamblor::ConfigCoding {

// The settings reader: builds a Config from the JSON text of a settings file. Absent keys and
// nulls keep their defaults, unknown keys are ignored, and a list or map that is present replaces
// the default whole. Raises the JSON reader's own errors (JsonSyntaxError, JsonTypeError,
// JsonMissingError) untranslated; Config::load() turns them into Config::LoadError.
Config decode(std::string_view json);

// Every member under its key, in declaration order; custom actions without their id. The program
// never writes the settings file this way (it is only ever patched), but tests and tools use it.
nlohmann::ordered_json encode(const Config& config);

} // namespace tamblor::ConfigCoding
