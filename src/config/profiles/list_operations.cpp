/*
 * Implements lookup, editing and ordering of the in-memory profile list, the merging of profile
 * options and the arithmetic of update timers. Nothing here saves: the methods change the
 * IProfiles object they are called on, and writing it out is left to the caller. The list itself
 * is optional, so each operation settles what an absent list means, and "current" refers to an
 * item by uid, not by position. Pointers handed out refer into the item vector and hold only until
 * that vector changes.
 */
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "config/profiles/file_name.hpp"
#include "config/profiles/profile_records.hpp"

namespace {

// Gives the first match, or end() if there is none. The template serves const and mutable lists
// alike.
template <class Items>
auto find_uid(Items& items, std::string_view uid) {
  return std::find_if(items.begin(), items.end(), [&](const PrfItem& item) { return item.has_uid(uid); });
}

// Position of the last item with the uid.
std::optional<std::size_t> last_position(const std::vector<PrfItem>& items, std::string_view uid) {
  for (std::size_t i = items.size(); i > 0; --i) {
    if (items[i - 1].has_uid(uid)) return i - 1;
  }
  return std::nullopt;
}

// Unset covers two cases: an item without options and options without this member.
std::optional<TriStr> option_field(const PrfItem& item, std::optional<TriStr> PrfOption::*member) {
  if (!item.option) return std::nullopt;
  return (*item.option).*member;
}

// An unset value means "no change", so this way of patching cannot clear a field.
template <class T>
void take_set(std::optional<T>& base, const std::optional<T>& over) {
  if (over) base = over;
}

}  // namespace

// Attaches a ProfileLookupError carrying the uid, so the kind of failure can be told without
// parsing the message.
Error profile_lookup_error(std::string_view uid) {
  return Error(fmt::format("failed to get the profile item \"uid:{}\"", uid))
      .with(ProfileLookupError{std::string(uid)});
}

Result<const PrfItem*> IProfiles::get_item(std::string_view uid) const {
  if (!items) return profile_lookup_error(uid);
  auto found = find_uid(*items, uid);
  if (found == items->end()) return profile_lookup_error(uid);
  return &*found;
}

// An unset or unknown uid leaves the current selection as it was, though an absent list still
// becomes an empty one.
void IProfiles::set_current_if_exists(const std::optional<TriStr>& uid) {
  if (!items) items.emplace();
  if (!uid) return;
  if (find_uid(*items, *uid) != items->end()) current = uid;
}

void IProfiles::push_item(const PrfItem& item) {
  // The first real profile added becomes current; later ones do not displace it, and items of
  // other kinds are never selected here.
  if (!current && item.is_profile()) current = item.uid;
  if (!items) items.emplace();
  items->push_back(item);
}

// Both lookup failures return before anything changes. On success the result names the files of
// the removed items; deleting them is not done here.
Result<ItemRemoval> IProfiles::remove_item(std::string_view uid) {
  ItemRemoval removal;
  // With no selection at all the removal also counts as one of the current item, so a new current
  // profile is chosen below.
  removal.was_current = !current || current->view() == uid;
  if (!items) return profile_lookup_error(uid);
  auto found = find_uid(*items, uid);
  if (found == items->end()) return profile_lookup_error(uid);

  // Moved out before the erase because the companion uids read below live in its options; the
  // erase would destroy them.
  PrfItem removed = std::move(*found);
  items->erase(found);
  if (removed.file) removal.files.push_back(*removed.file);

  if (removed.option) {
    // A companion goes only when its uid names an item of the companion's own
    // kind, and the global enhancement items are shared by every profile.
    const std::pair<const std::optional<TriStr>*, std::string_view> companions[] = {
        {&removed.option->merge, prf_type::kMerge},
        {&removed.option->script, prf_type::kScript},
        {&removed.option->rules, prf_type::kRules},
        {&removed.option->proxies, prf_type::kProxies},
        {&removed.option->groups, prf_type::kGroups}};
    for (const auto& [companion, type] : companions) {
      if (!*companion) continue;
      const std::string_view id = (*companion)->view();
      if (id == "Merge" || id == "Script") continue;
      // Searched afresh for each companion, since an erase invalidates iterators into the vector.
      auto it = std::find_if(items->begin(), items->end(),
                             [&](const PrfItem& item) { return item.has_uid(id) && item.has_type(type); });
      if (it == items->end()) continue;
      if (it->file) removal.files.push_back(*it->file);
      items->erase(it);
    }
  }

  if (removal.was_current) {
    auto next = std::find_if(items->begin(), items->end(), [](const PrfItem& item) { return item.is_profile(); });
    // Falls to the first remaining profile in list order, or to no selection when none is left.
    current = next == items->end() ? std::nullopt : next->uid;
  }
  return removal;
}

Status IProfiles::patch_item(std::string_view uid, const PrfItem& patch) {
  // Checked before the list is touched, so a bad file name leaves the item without a partial
  // patch.
  if (patch.file) QN_CHECK(profiles::validate_file_name(patch.file->view()));
  if (!items) items.emplace();
  auto found = find_uid(*items, uid);
  if (found == items->end()) return Error(fmt::format("failed to find the profile item \"uid:{}\"", uid));
  take_set(found->itype, patch.itype);
  take_set(found->name, patch.name);
  take_set(found->desc, patch.desc);
  take_set(found->file, patch.file);
  take_set(found->url, patch.url);
  take_set(found->selected, patch.selected);
  take_set(found->extra, patch.extra);
  take_set(found->updated, patch.updated);
  // Options are replaced as a whole: a patch whose options hold only an interval drops the item's
  // other options. merge_options is the field-by-field way.
  take_set(found->option, patch.option);
  return Status{};
}

// With A, B, C, D, moving A over C gives B, C, A, D, and moving D over B gives A, D, B, C: the
// item takes the index its target had before the move. Unknown ids leave the list as it is and
// give false.
bool IProfiles::reorder(std::string_view active_id, std::string_view over_id) {
  if (!items || items->empty()) return false;
  const std::optional<std::size_t> active = last_position(*items, active_id);
  const std::optional<std::size_t> over = last_position(*items, over_id);
  if (!active || !over) return false;
  PrfItem moved = std::move((*items)[*active]);
  items->erase(items->begin() + static_cast<std::ptrdiff_t>(*active));
  // The target index is at most the old size minus one, which is the size after the erase, so the
  // position is valid even for the last place.
  items->insert(items->begin() + static_cast<std::ptrdiff_t>(*over), std::move(moved));
  return true;
}

// An absent list gives nullopt, an empty one an empty vector. Items lacking a uid or a name are
// skipped.
std::optional<std::vector<MenuEntry>> IProfiles::menu_entries() const {
  if (!items) return std::nullopt;
  std::vector<MenuEntry> entries;
  for (const PrfItem& item : *items) {
    if (!item.uid || !item.name) continue;
    entries.push_back({item.uid->view(), item.name->view(), current && *current == *item.uid});
  }
  return entries;
}

// Gives null also when "current" names an item that is no longer in the list.
const PrfItem* IProfiles::current_item() const {
  if (!current || !items) return nullptr;
  auto found = find_uid(*items, current->view());
  return found == items->end() ? nullptr : &*found;
}

std::size_t IProfiles::raise_short_update_intervals(std::uint64_t minimum) {
  if (!items) return 0;
  std::size_t changed = 0;
  for (PrfItem& item : *items) {
    if (!item.option || !item.option->update_interval) continue;
    std::uint64_t& interval = *item.option->update_interval;
    // 0 stays 0, since timer_schedule reads it as no timer. With a minimum of 10, an interval of 5
    // becomes 10 and one of 10 is not counted as changed.
    if (interval == 0 || interval >= minimum) continue;
    interval = minimum;
    ++changed;
  }
  return changed;
}

std::optional<PrfOption> PrfOption::merge_options(const std::optional<PrfOption>& base,
                                                  const std::optional<PrfOption>& over) {
  // With one side absent the other is returned whole; with both absent the result is unset.
  if (!base || !over) return base ? base : over;
  PrfOption merged = *base;
  take_set(merged.user_agent, over->user_agent);
  take_set(merged.with_proxy, over->with_proxy);
  take_set(merged.self_proxy, over->self_proxy);
  take_set(merged.update_interval, over->update_interval);
  take_set(merged.timeout_seconds, over->timeout_seconds);
  take_set(merged.danger_accept_invalid_certs, over->danger_accept_invalid_certs);
  take_set(merged.allow_auto_update, over->allow_auto_update);
  take_set(merged.merge, over->merge);
  take_set(merged.script, over->script);
  take_set(merged.rules, over->rules);
  take_set(merged.proxies, over->proxies);
  take_set(merged.groups, over->groups);
  return merged;
}

std::optional<TriStr> PrfItem::option_merge() const { return option_field(*this, &PrfOption::merge); }
std::optional<TriStr> PrfItem::option_script() const { return option_field(*this, &PrfOption::script); }
std::optional<TriStr> PrfItem::option_rules() const { return option_field(*this, &PrfOption::rules); }
std::optional<TriStr> PrfItem::option_proxies() const { return option_field(*this, &PrfOption::proxies); }
std::optional<TriStr> PrfItem::option_groups() const { return option_field(*this, &PrfOption::groups); }

// Returns the interval in minutes and the delay to the next run in seconds. For an interval of 60,
// updated at 1000 and now 2800, the period is 3600 and the elapsed time 1800, which leaves a delay
// of 1800.
std::optional<std::pair<std::uint64_t, std::uint64_t>> PrfItem::timer_schedule(bool initial, std::int64_t now) const {
  if (!option || !option->update_interval || *option->update_interval == 0) return std::nullopt;
  // Only an explicit false turns the timer off; an unset optional does not compare equal to false.
  if (option->allow_auto_update == false) return std::nullopt;
  const std::uint64_t interval = *option->update_interval;
  const std::uint64_t clock = now > 0 ? static_cast<std::uint64_t>(now) : 0;
  // An update time at or after the clock counts as nothing elapsed, because the unsigned
  // subtraction would otherwise wrap round.
  const std::uint64_t elapsed = updated && *updated != 0 && clock > *updated ? clock - *updated : 0;
  // An interval too large to express in seconds becomes the longest period instead of a small
  // wrapped one.
  const std::uint64_t period = timer::interval_seconds(interval).value_or(std::numeric_limits<std::uint64_t>::max());
  // A stored time of exactly 0 runs at once on the initial pass; an unset time waits a full
  // period. Overdue items get 0 as well.
  const std::uint64_t delay = initial && updated == std::uint64_t{0} ? 0 : (period > elapsed ? period - elapsed : 0);
  return std::pair{interval, delay};
}

// An interval of 60 minutes and an update at 1000 give 4600. Negative intervals, missing or
// non-positive times and overflow give no value.
std::optional<std::int64_t> PrfItem::next_update_at(std::int64_t interval_minutes,
                                                    std::optional<std::int64_t> updated) {
  if (interval_minutes < 0 || !updated || *updated <= 0) return std::nullopt;
  std::int64_t seconds = 0;
  std::int64_t at = 0;
  if (__builtin_mul_overflow(interval_minutes, std::int64_t{60}, &seconds)) return std::nullopt;
  if (__builtin_add_overflow(*updated, seconds, &at)) return std::nullopt;
  return at;
}

// Leaves the overflow decision to the caller: nullopt means the product does not fit in 64 bits.
std::optional<std::uint64_t> timer::interval_seconds(std::uint64_t minutes) {
  std::uint64_t seconds = 0;
  if (__builtin_mul_overflow(minutes, std::uint64_t{60}, &seconds)) return std::nullopt;
  return seconds;
}
