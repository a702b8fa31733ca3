/*
 * Resolves each member name of a group to a group, a node or an unresolved entry, and builds the
 * group's view around the result. group_view hands the member list to resolve_group_members, which
 * calls back into resolve_member for each name with the cursors group_view owns. Type exclusion is
 * checked here too, when a shared name's candidates are gathered.
 */
#include "proxy-view/group_view.hpp"

#include "proxy-view/lists.hpp"

namespace proxy_view {
namespace {

// Folds A to Z only, whatever the locale; bytes of multi-byte characters pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

ProxyMemberRef node_ref(TriStr member, const TriStr& record_id) {
  return {ProxyMemberRef::Node{std::move(member), record_id}};
}

ProxyMemberRef unresolved(TriStr member, ProxyMemberUnresolvedReason reason) {
  return {ProxyMemberRef::Unresolved{std::move(member), reason}};
}

}  // namespace

bool candidate_type_allowed(const RuntimeGroupSource& source, const RecordMap& records, const TriStr& record_id) {
  if (source.exclude_types.empty()) return true;
  auto record = records.find(record_id.view());
  if (record == records.end()) return true;
  // An empty excluded text matches only a record whose type is empty, since the lengths must agree
  // first.
  for (const TriStr& excluded : source.exclude_types) {
    if (equal_ascii_folded(record->second.proxy_type, excluded)) return false;
  }
  return true;
}

ProxyMemberRef resolve_member(const MemberLookup& lookup, const NameKinds* kinds, std::string_view group, TriStr member,
                              CandidateCursors& cursors) {
  if (kinds && kinds->group) return {ProxyMemberRef::Group{std::move(member)}};
  if (kinds && kinds->core_record_id) return node_ref(std::move(member), *kinds->core_record_id);
  if (!lookup.providers_available)
    return unresolved(std::move(member), ProxyMemberUnresolvedReason::ProviderUnavailable);
  std::span<const MemberPair> pairs = kinds ? kinds->provider_pairs : std::span<const MemberPair>();
  if (pairs.empty()) return unresolved(std::move(member), ProxyMemberUnresolvedReason::Missing);
  if (pairs.size() == 1) return node_ref(std::move(member), pairs.front().record_id);
  // The cursor is looked up by `member`, so this has to come before the name is moved into the
  // reference.
  MemberCursor& cursor = candidate_cursor(cursors, member, group, lookup.group_sources, *lookup.records, pairs);
  const std::uint64_t at = cursor.next++;
  if (cursor.candidates.empty()) return unresolved(std::move(member), ProxyMemberUnresolvedReason::Ambiguous);
  // Mentions past the end fall back to the first candidate instead of wrapping: with candidates a
  // and b, four mentions give a, b, a, a.
  const TriStr* chosen = at < cursor.candidates.size() ? cursor.candidates[at] : cursor.candidates.front();
  return node_ref(std::move(member), *chosen);
}

ProxyGroupView group_view(TriStr name, CoreProxySnapshot record, const MemberLookup& lookup) {
  ProxyGroupView view;
  CandidateCursors cursors;
  // Must run before `name` is moved below, because the resolver reads the group's name through a
  // view of it.
  view.members = resolve_group_members(std::move(record.all), lookup, name, cursors);
  view.name = std::move(name);
  view.proxy_type = std::move(record.proxy_type);
  view.now = std::move(record.now);
  view.fixed = std::move(record.fixed);
  view.hidden = record.hidden;
  view.icon = std::move(record.icon);
  view.test_url = std::move(record.test_url);
  view.history = std::move(record.history);
  view.capabilities = {record.udp, record.xudp, record.tfo, record.mptcp, record.smux};
  return view;
}

}  // namespace proxy_view
