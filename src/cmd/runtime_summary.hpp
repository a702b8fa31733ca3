#pragma once

#include <string>

#include "declare/registry.hpp"
#include "error/result.hpp"
#include "yaml/value.hpp"

namespace cmd {

// What the home and proxies pages read of the runtime configuration: its
// mode, mixed port and authentication as written, its proxies' names in
// order and its rules counted per target, so those pages never hold the
// whole configuration (tens of megabytes with tens of thousands of proxies).
struct RuntimeSummary {};
struct RuntimeRuleCounts {};

// {"mode":…,"mixed-port":…,"authentication":…,"proxyNames":[…],
//  "rules":{"total":n,"byTarget":{target:n},"matchTarget":…}}; an absent key is null.
Result<std::string> runtime_summary_json(const yaml::Mapping& config);

}  // namespace cmd

namespace declare {

template <>
struct Describe<cmd::RuntimeSummary> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

template <>
struct Describe<cmd::RuntimeRuleCounts> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
