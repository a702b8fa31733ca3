#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "declare/registry.hpp"

namespace cmd {

// The front end's name for the runtime build's log: enhancement item uid to
// its (level, text) pairs in the order written.
struct RuntimeLogs {};

// {"uid":[["level","text"],...],...}
std::string runtime_logs_json(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& logs);

}  // namespace cmd

namespace declare {

template <>
struct Describe<cmd::RuntimeLogs> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
