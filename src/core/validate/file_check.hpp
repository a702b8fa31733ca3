#pragma once

#include <string>

#include "core/validate/outcome.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace validate {

// Checks one profile file before it is saved: a merge file gets a YAML
// syntax check only; otherwise a YAML configuration goes to the core's test
// mode and a script is evaluated for its main function. The kind comes from
// the extension, else from the content. Never Busy.
runtime::Task<Result<ValidationOutcome>> validate_config_file(std::string path, bool is_merge_file);

enum class FileType { Yaml, Script };

// The type of a file whose extension tells nothing, guessed from its text.
runtime::Task<Result<FileType>> detect_file_type(std::string path);

}  // namespace validate
