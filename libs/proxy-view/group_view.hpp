#pragma once

// How one group of the core becomes its view, member by member.

#include <string_view>

#include "proxy-view/member_lookup.hpp"

namespace proxy_view {

// The group's view; its members resolved with cursors of its own.
ProxyGroupView group_view(TriStr name, CoreProxySnapshot record, const MemberLookup& lookup);

// The first rule that applies: a group; a core-level node; no provider data;
// no provider proxy of that name; exactly one; the cursor's next candidate.
// `member` is moved into the reference; `kinds` is its entry of the lookup's
// name index.
ProxyMemberRef resolve_member(const MemberLookup& lookup, const NameKinds* kinds, std::string_view group, TriStr member,
                              CandidateCursors& cursors);

// False when the record's type equals an excluded type, ASCII letters
// folded; a record that is not there passes.
bool candidate_type_allowed(const RuntimeGroupSource& source, const RecordMap& records, const TriStr& record_id);

}  // namespace proxy_view
