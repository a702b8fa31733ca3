#pragma once

#include <boost/json/object.hpp>

#include "mihomo_standin/engine.hpp"

namespace standin {

// The control API's records, with the core's field names.
boost::json::object proxy_record(Model& model, Node& node);
boost::json::object proxy_provider_record(Model& model, ProxyProvider& provider);
// Compatible pseudo-providers: "default" (GLOBAL's list) and one per group
// that lists proxies.
boost::json::object proxy_providers_record(Model& model);
boost::json::object rule_provider_record(const RuleProvider& provider);
boost::json::object rule_record(const RuleSpec& rule, std::size_t index);
boost::json::object config_record(Engine& engine);

}  // namespace standin
