#pragma once

// The proxy view: the one record the front end draws its proxy page from.
// Built by ProxyViewV1::build (builder.cpp) and written as compact JSON:
//
//   proxy_view::ProxyViewV1 view = proxy_view::ProxyViewV1::build(std::move(input));
//   std::string text = proxy_view::to_json(view);
//
// Text is TriStr throughout; `records` keeps its keys in byte order.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proxy-view/view_table.hpp"
#include "tristr/tristr.hpp"

namespace proxy_view {

struct ProxyViewInput;

enum class ProxyViewOrderSource : std::uint8_t { Runtime, Fallback };
const UnitEnumTable<ProxyViewOrderSource>& view_enum(ProxyViewOrderSource);

enum class ProxyViewProviderState : std::uint8_t { Ready, Unavailable };
const UnitEnumTable<ProxyViewProviderState>& view_enum(ProxyViewProviderState);

enum class ProxyMemberUnresolvedReason : std::uint8_t { Missing, Ambiguous, ProviderUnavailable };
const UnitEnumTable<ProxyMemberUnresolvedReason>& view_enum(ProxyMemberUnresolvedReason);

enum class ProxyProviderVehicleType : std::uint8_t { Http, File, Inline };
const UnitEnumTable<ProxyProviderVehicleType>& view_enum(ProxyProviderVehicleType);

// One delay measurement as the core reports it; the view's own type.
struct DelayHistory {
  TriStr time;
  std::uint16_t delay = 0;
  static const ViewTable<DelayHistory>& view_table();
};

// Always written flattened into the group or node object.
struct ProxyCapabilities {
  bool udp = false;
  bool xudp = false;
  bool tfo = false;
  bool mptcp = false;
  bool smux = false;
  static const ViewTable<ProxyCapabilities>& view_table();
};

struct ProxyNodeSource {
  static constexpr std::string_view kName = "ProxyNodeSource";
  struct Core {
    static constexpr std::string_view kName = "Core";
    static constexpr std::string_view kKind = "core";
    TriStr proxy_name;
    static const ViewTable<Core>& view_table();
  };
  struct Provider {
    static constexpr std::string_view kName = "Provider";
    static constexpr std::string_view kKind = "provider";
    TriStr provider_name;
    TriStr proxy_name;
    static const ViewTable<Provider>& view_table();
  };
  std::variant<Core, Provider> variant;
};

struct ProxyMemberRef {
  static constexpr std::string_view kName = "ProxyMemberRef";
  struct Group {
    static constexpr std::string_view kName = "Group";
    static constexpr std::string_view kKind = "group";
    TriStr name;
    static const ViewTable<Group>& view_table();
  };
  struct Node {
    static constexpr std::string_view kName = "Node";
    static constexpr std::string_view kKind = "node";
    TriStr name;
    TriStr record_id;
    static const ViewTable<Node>& view_table();
  };
  struct Unresolved {
    static constexpr std::string_view kName = "Unresolved";
    static constexpr std::string_view kKind = "unresolved";
    TriStr name;
    ProxyMemberUnresolvedReason reason = ProxyMemberUnresolvedReason::Missing;
    static const ViewTable<Unresolved>& view_table();
  };
  std::variant<Group, Node, Unresolved> variant;
};

struct ProxyGroupView {
  TriStr name;
  TriStr proxy_type;
  std::optional<TriStr> now;
  std::optional<TriStr> fixed;
  std::optional<bool> hidden;
  std::optional<TriStr> icon;
  std::optional<TriStr> test_url;
  std::vector<DelayHistory> history;
  ProxyCapabilities capabilities;
  std::vector<ProxyMemberRef> members;
  static const ViewTable<ProxyGroupView>& view_table();
};

// Unlike a group, a node writes its history before the optional fields.
struct ProxyNodeView {
  TriStr record_id;
  TriStr name;
  TriStr proxy_type;
  std::vector<DelayHistory> history;
  std::optional<TriStr> id;
  std::optional<bool> hidden;
  std::optional<TriStr> icon;
  std::optional<TriStr> test_url;
  ProxyCapabilities capabilities;
  ProxyNodeSource source;
  static const ViewTable<ProxyNodeView>& view_table();
};

struct ProxySubscriptionInfo {
  std::int64_t upload = 0;
  std::int64_t download = 0;
  std::int64_t total = 0;
  std::int64_t expire = 0;
  static const ViewTable<ProxySubscriptionInfo>& view_table();
};

struct ProxyProviderView {
  TriStr name;
  ProxyProviderVehicleType vehicle_type = ProxyProviderVehicleType::File;
  std::optional<TriStr> updated_at;
  std::optional<ProxySubscriptionInfo> subscription_info;
  std::vector<TriStr> proxy_record_ids;
  static const ViewTable<ProxyProviderView>& view_table();
};

using RecordMap = std::map<TriStr, ProxyNodeView, std::less<>>;

struct ProxyViewV1 {
  std::uint8_t schema_version = 1;
  ProxyViewOrderSource order_source = ProxyViewOrderSource::Fallback;
  ProxyViewProviderState provider_state = ProxyViewProviderState::Ready;
  std::optional<ProxyGroupView> global;
  std::optional<TriStr> direct;
  std::vector<ProxyGroupView> groups;
  RecordMap records;
  std::vector<TriStr> standalone;
  std::vector<ProxyProviderView> providers;
  static const ViewTable<ProxyViewV1>& view_table();

  // The view of one snapshot of the core and the runtime configuration;
  // pure, never fails (builder.cpp).
  static ProxyViewV1 build(ProxyViewInput input);
};

// The compact JSON text of the view.
std::string to_json(const ProxyViewV1& view);
// The same text added at the end of `out`, for an answer that wraps it.
void append_json(std::string& out, const ProxyViewV1& view);

}  // namespace proxy_view
