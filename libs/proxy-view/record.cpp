/*
 * Describes the proxy view's types as tables that pair each field or enum value with its C++ name
 * and its output text, and writes a whole view as JSON. Each table is a function-local static,
 * built on first use and then returned by reference. to_json goes through append_json, which
 * reserves room from an estimate before it writes.
 */
#include "proxy-view/record.hpp"

namespace proxy_view {

namespace {
// Passed to the tables of the larger view types as their naming rule. Each field's output name is
// still spelled out in full beside it, so a new field needs both names written by hand.
constexpr std::string_view kCamelCase = "camelCase";
}  // namespace

// The unnamed parameter only selects the overload by its type; its value is not read. The same
// holds for the other view_enum functions.
const UnitEnumTable<ProxyViewOrderSource>& view_enum(ProxyViewOrderSource) {
  static const UnitEnumTable<ProxyViewOrderSource> table{"ProxyViewOrderSource",
                                                         "lowercase",
                                                         {{ProxyViewOrderSource::Runtime, "Runtime", "runtime"},
                                                          {ProxyViewOrderSource::Fallback, "Fallback", "fallback"}}};
  return table;
}

const UnitEnumTable<ProxyViewProviderState>& view_enum(ProxyViewProviderState) {
  static const UnitEnumTable<ProxyViewProviderState> table{
      "ProxyViewProviderState",
      "lowercase",
      {{ProxyViewProviderState::Ready, "Ready", "ready"},
       {ProxyViewProviderState::Unavailable, "Unavailable", "unavailable"}}};
  return table;
}

// The naming rule is left empty because the texts do not follow a plain lowercase rule:
// ProviderUnavailable becomes "provider-unavailable", with a hyphen.
const UnitEnumTable<ProxyMemberUnresolvedReason>& view_enum(ProxyMemberUnresolvedReason) {
  static const UnitEnumTable<ProxyMemberUnresolvedReason> table{
      "ProxyMemberUnresolvedReason",
      {},
      {{ProxyMemberUnresolvedReason::Missing, "Missing", "missing"},
       {ProxyMemberUnresolvedReason::Ambiguous, "Ambiguous", "ambiguous"},
       {ProxyMemberUnresolvedReason::ProviderUnavailable, "ProviderUnavailable", "provider-unavailable"}}};
  return table;
}

// Only Http changes its spelling, to "HTTP"; the other two texts equal their C++ names, so no
// single case rule covers the set.
const UnitEnumTable<ProxyProviderVehicleType>& view_enum(ProxyProviderVehicleType) {
  static const UnitEnumTable<ProxyProviderVehicleType> table{"ProxyProviderVehicleType",
                                                             {},
                                                             {{ProxyProviderVehicleType::Http, "Http", "HTTP"},
                                                              {ProxyProviderVehicleType::File, "File", "File"},
                                                              {ProxyProviderVehicleType::Inline, "Inline", "Inline"}}};
  return table;
}

// In each view_field the member pointer is checked by the compiler, but the two strings are not.
// Renaming a member therefore means updating the first string by hand, while changing the second
// changes the output format.
const ViewTable<DelayHistory>& DelayHistory::view_table() {
  static const ViewTable<DelayHistory> table{
      {"DelayHistory"},
      {view_field<&DelayHistory::time>("time", "time"), view_field<&DelayHistory::delay>("delay", "delay")}};
  return table;
}

const ViewTable<ProxyCapabilities>& ProxyCapabilities::view_table() {
  static const ViewTable<ProxyCapabilities> table{
      {"ProxyCapabilities"},
      {view_field<&ProxyCapabilities::udp>("udp", "udp"), view_field<&ProxyCapabilities::xudp>("xudp", "xudp"),
       view_field<&ProxyCapabilities::tfo>("tfo", "tfo"), view_field<&ProxyCapabilities::mptcp>("mptcp", "mptcp"),
       view_field<&ProxyCapabilities::smux>("smux", "smux")}};
  return table;
}

const ViewTable<ProxyNodeSource::Core>& ProxyNodeSource::Core::view_table() {
  static const ViewTable<Core> table{{"Core"}, {view_field<&Core::proxy_name>("proxy_name", "proxyName")}};
  return table;
}

// Carries the provider's name beside the proxy's, because proxies of different providers may share
// a name.
const ViewTable<ProxyNodeSource::Provider>& ProxyNodeSource::Provider::view_table() {
  static const ViewTable<Provider> table{{"Provider"},
                                         {view_field<&Provider::provider_name>("provider_name", "providerName"),
                                          view_field<&Provider::proxy_name>("proxy_name", "proxyName")}};
  return table;
}

const ViewTable<ProxyMemberRef::Group>& ProxyMemberRef::Group::view_table() {
  static const ViewTable<Group> table{{"Group"}, {view_field<&Group::name>("name", "name")}};
  return table;
}

// A node reference holds the record id as well as the name, since a name alone can stand for
// several provider proxies.
const ViewTable<ProxyMemberRef::Node>& ProxyMemberRef::Node::view_table() {
  static const ViewTable<Node> table{
      {"Node"}, {view_field<&Node::name>("name", "name"), view_field<&Node::record_id>("record_id", "recordId")}};
  return table;
}

// Keeps the name the group listed together with the reason resolve_member gave, so a member that
// could not be resolved still appears in the list.
const ViewTable<ProxyMemberRef::Unresolved>& ProxyMemberRef::Unresolved::view_table() {
  static const ViewTable<Unresolved> table{
      {"Unresolved"},
      {view_field<&Unresolved::name>("name", "name"), view_field<&Unresolved::reason>("reason", "reason")}};
  return table;
}

// The output name of proxy_type is "type", not a camel-case form of the member's name. The
// optional fields are marked Omitted, while history and members carry no such mark. Capabilities
// are marked Flatten, unlike the other fields.
const ViewTable<ProxyGroupView>& ProxyGroupView::view_table() {
  using G = ProxyGroupView;
  static const ViewTable<G> table{
      {"ProxyGroupView", kCamelCase},
      {view_field<&G::name>("name", "name"), view_field<&G::proxy_type>("proxy_type", "type"),
       view_field<&G::now>("now", "now", Empty::Omitted), view_field<&G::fixed>("fixed", "fixed", Empty::Omitted),
       view_field<&G::hidden>("hidden", "hidden", Empty::Omitted), view_field<&G::icon>("icon", "icon", Empty::Omitted),
       view_field<&G::test_url>("test_url", "testUrl", Empty::Omitted), view_field<&G::history>("history", "history"),
       view_field<&G::capabilities>("capabilities", "capabilities", Empty::Flatten),
       view_field<&G::members>("members", "members")}};
  return table;
}

// Shares most fields with the group table, so a change to a common output name such as "testUrl"
// has to be made in both to keep them alike.
const ViewTable<ProxyNodeView>& ProxyNodeView::view_table() {
  using N = ProxyNodeView;
  static const ViewTable<N> table{
      {"ProxyNodeView", kCamelCase},
      {view_field<&N::record_id>("record_id", "recordId"), view_field<&N::name>("name", "name"),
       view_field<&N::proxy_type>("proxy_type", "type"), view_field<&N::history>("history", "history"),
       view_field<&N::id>("id", "id", Empty::Omitted), view_field<&N::hidden>("hidden", "hidden", Empty::Omitted),
       view_field<&N::icon>("icon", "icon", Empty::Omitted),
       view_field<&N::test_url>("test_url", "testUrl", Empty::Omitted),
       view_field<&N::capabilities>("capabilities", "capabilities", Empty::Flatten),
       view_field<&N::source>("source", "source")}};
  return table;
}

const ViewTable<ProxySubscriptionInfo>& ProxySubscriptionInfo::view_table() {
  using S = ProxySubscriptionInfo;
  static const ViewTable<S> table{
      {"ProxySubscriptionInfo"},
      {view_field<&S::upload>("upload", "upload"), view_field<&S::download>("download", "download"),
       view_field<&S::total>("total", "total"), view_field<&S::expire>("expire", "expire")}};
  return table;
}

// Lists the provider's proxies by record id only; the node data itself belongs to the view's
// records.
const ViewTable<ProxyProviderView>& ProxyProviderView::view_table() {
  using P = ProxyProviderView;
  static const ViewTable<P> table{
      {"ProxyProviderView", kCamelCase},
      {view_field<&P::name>("name", "name"), view_field<&P::vehicle_type>("vehicle_type", "vehicleType"),
       view_field<&P::updated_at>("updated_at", "updatedAt", Empty::Omitted),
       view_field<&P::subscription_info>("subscription_info", "subscriptionInfo", Empty::Omitted),
       view_field<&P::proxy_record_ids>("proxy_record_ids", "proxyRecordIds")}};
  return table;
}

// Here global and direct are marked Null rather than Omitted, unlike the optional fields of
// groups, nodes and providers.
const ViewTable<ProxyViewV1>& ProxyViewV1::view_table() {
  using V = ProxyViewV1;
  static const ViewTable<V> table{
      {"ProxyViewV1", kCamelCase},
      {view_field<&V::schema_version>("schema_version", "schemaVersion"),
       view_field<&V::order_source>("order_source", "orderSource"),
       view_field<&V::provider_state>("provider_state", "providerState"),
       view_field<&V::global>("global", "global", Empty::Null), view_field<&V::direct>("direct", "direct", Empty::Null),
       view_field<&V::groups>("groups", "groups"), view_field<&V::records>("records", "records"),
       view_field<&V::standalone>("standalone", "standalone"), view_field<&V::providers>("providers", "providers")}};
  return table;
}

namespace {

// A generous guess of the text's size, so a large view is written without
// growing the buffer over and over.
std::size_t expected_size(const ProxyViewV1& view) {
  // Rough byte counts per item, used only for reserving. A wrong guess costs memory or a
  // reallocation, never correctness.
  constexpr std::size_t kPerRecord = 320, kPerHistoryEntry = 64, kPerMember = 64, kPerGroup = 320;
  // The base covers the text around the lists. One record with 2 history entries and one group
  // with 10 members give 256 + 320 + 128 + 320 + 640 = 1664.
  std::size_t size = 256;
  for (const auto& [id, record] : view.records) size += kPerRecord + kPerHistoryEntry * record.history.size();
  for (const ProxyGroupView& group : view.groups) size += kPerGroup + kPerMember * group.members.size();
  return size;
}

}  // namespace

std::string to_json(const ProxyViewV1& view) {
  std::string out;
  append_json(out, view);
  return out;
}

// Adds the view behind whatever `out` already holds.
void append_json(std::string& out, const ProxyViewV1& view) {
  // The current length is included because reserve takes a total capacity, not an amount to add.
  out.reserve(out.size() + expected_size(view));
  json::Writer w(out);
  json::write_value(w, view);
}

}  // namespace proxy_view
