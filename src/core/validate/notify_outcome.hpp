#pragma once

#include <cstdint>
#include <string_view>

#include "core/validate/outcome.hpp"

namespace cmd::validate {

// What was checked: 0 a YAML configuration, 1 a merge file, 2 a script.
enum class FileKind : std::uint8_t { Yaml = 0, Merge = 1, Script = 2 };

// The front-end notice code of a refused check of this kind of file.
std::string_view notice_status(::validate::ValidationErrorKind kind, FileKind file);

// Logs an outcome other than Valid under `label` and tells the front end
// with the notice code of its kind; Valid is ignored.
void notify_outcome(const ::validate::ValidationOutcome& outcome, FileKind file, std::string_view label);

}  // namespace cmd::validate
