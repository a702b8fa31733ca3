/*
 * Checks a downloaded body and cuts it down to its node list. Inspect refuses a body without a
 * list of the right shape and size with one general message, then walks the nodes in order and
 * names the first bad one by position. What passes is written out again as YAML holding only
 * `proxies`.
 */
#include <set>

#include <fmt/format.h>

#include "setup/preset/subscription.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace preset {
namespace {

constexpr std::string_view kGeneralMessage =
    "需要单份 Clash YAML，顶层 proxies 列表须含 1–2000 个节点。不支持网页、纯 Base64 或仅含 proxy-providers "
    "的配置。";

// The core's own policies and the two groups of the staged profile.
constexpr std::string_view kReservedNames[] = {"DIRECT", "REJECT", "GLOBAL", "节点选择", "自动选择"};

Error general() { return Error(std::string(kGeneralMessage)); }

// A value of another type counts as missing: `name: 12` reads as a number and gives nothing.
std::optional<std::string_view> text_of(const yaml::YamlValue& node, std::string_view key) {
  const yaml::YamlValue* value = node.get(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_str();
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

bool present(const yaml::YamlValue& node, std::string_view key) {
  const yaml::YamlValue* value = node.get(key);
  return value != nullptr && !value->is_null();
}

// The type comparison is case-sensitive, so `direct` is refused and `Direct` passes. A port only
// has to be there and not null; its value is not examined.
bool usable(const yaml::YamlValue& node, const std::set<std::string, std::less<>>& taken) {
  auto name = text_of(node, "name");
  if (!name || blank(*name)) return false;
  for (std::string_view reserved : kReservedNames) {
    if (*name == reserved) return false;
  }
  if (taken.count(*name) != 0) return false;
  auto type = text_of(node, "type");
  if (!type || type->empty() || *type == "direct" || *type == "reject") return false;
  auto server = text_of(node, "server");
  if (!server || server->empty()) return false;
  return present(node, "port") || present(node, "ports");
}

}  // namespace

Result<Inspection> Inspect(std::string_view body) {
  if (body.size() > kMaxBodyBytes) return general();
  // One document only: a second document or trailing content fails the read.
  auto document = yaml::parse(body);
  if (!document.ok()) return general();
  const yaml::YamlValue* proxies = document->get("proxies");
  if (proxies == nullptr || !proxies->is_sequence()) return general();
  const yaml::Sequence& nodes = proxies->as_sequence();
  if (nodes.empty() || nodes.size() > kMaxNodes) return general();
  std::set<std::string, std::less<>> taken;
  // This pass comes first, so an entry that is not a mapping gives the general message even when
  // an earlier node is also bad.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].is_mapping()) return general();
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!usable(nodes[i], taken)) {
      return Error(fmt::format("节点 {} 缺少名称、协议、地址或端口，或名称重复、保留。", i + 1));
    }
    // Reached only after usable has passed, which guarantees that `name` exists and is a string.
    taken.emplace(nodes[i].get("name")->as_str());
  }
  yaml::Mapping root;
  root.insert(yaml::YamlValue(std::string("proxies")), *proxies);
  QN_TRY(std::string text, yaml::emit(yaml::YamlValue(std::move(root))));
  return Inspection{std::move(text), nodes.size()};
}

}  // namespace preset
