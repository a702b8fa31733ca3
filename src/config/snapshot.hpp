#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The bytes of the configuration files an operation is about to rewrite, so a
// failure after the first write can put every file back as it was.
namespace snapshot {

struct ConfigSnapshot {
  std::filesystem::path path;
  // Absent when the file did not exist.
  std::optional<std::string> content;
};

// The runtime file, config.yaml and kestrin.yaml, in this order. Fails as a
// whole on a path that cannot be resolved or a file that exists but cannot be
// read ("failed to snapshot {path}").
runtime::Task<Result<std::vector<ConfigSnapshot>>> capture();

// Writes every captured file back (and deletes those that did not exist).
// Never stops early; the error names every file that could not be put back.
runtime::Task<Status> restore(std::vector<ConfigSnapshot> snapshots);

}  // namespace snapshot
