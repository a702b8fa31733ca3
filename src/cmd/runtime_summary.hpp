#pragma once

#include <string>

#include "declare/registry.hpp"
#include "error/result.hpp"
#include "yaml/value.hpp"

namespace cmd {

// What the home and proxies pages read of the runtime configuration: its
// mode, mixed port and authentication as written and its proxies' names in
// order, so those pages never hold the whole configuration (tens of
// megabytes with tens of thousands of proxies).
struct RuntimeSummary {};

// {"mode":…,"mixed-port":…,"authentication":…,"proxyNames":[…]}; an absent key is null.
Result<std::string> runtime_summary_json(const yaml::Mapping& config);

}  // namespace cmd

namespace declare {

template <>
struct Describe<cmd::RuntimeSummary> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
