#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "mihomo_standin/engine.hpp"

namespace standin {

// The control API's records, with the core's field names.
boost::json::object proxy_record(Model& model, Node& node);
// The same as reply text, written again only once the record's state has
// changed: the large replies repeat each record many times.
const std::string& proxy_record_text(Model& model, Node& node);
// The reply bodies of GET /proxies and GET /providers/proxies, written into
// one buffer each: `room`, emptied first, whose memory an earlier reply may
// have held. The providers include the Compatible pseudo-providers:
// "default" (GLOBAL's list) and one per group that lists proxies.
std::string proxies_text(Model& model, std::string room = {});
std::string proxy_providers_text(Model& model, std::string room = {});
// One listed provider's reply body, and the names of the proxies it lists;
// nothing for a name /providers/proxies does not list.
std::optional<std::string> proxy_provider_text(Model& model, const std::string& name);
std::optional<std::vector<std::string>> proxy_provider_members(Model& model, const std::string& name);
boost::json::object rule_provider_record(const RuleProvider& provider);
boost::json::object rule_record(const RuleSpec& rule, std::size_t index);
boost::json::object config_record(Engine& engine);

}  // namespace standin
