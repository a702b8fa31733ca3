#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "json/value.hpp"
#include "record/table.hpp"
#include "runtime/task.hpp"
#include "tristr/tristr.hpp"
#include "yaml/document.hpp"
#include "yaml/mapping.hpp"
#include "yaml/value.hpp"

// The profile list and its items, kept in profiles.yaml and sent to the
// front end as JSON. Every text, number and switch may be unset, which is
// distinct from an empty text, zero or false; readers fill in no defaults.

template <class T>
class Draft;
struct IProfiles;
struct DownloadProxy;
namespace prfitem {
struct FetchedProfile;
struct RemoteParts;
}  // namespace prfitem
// The profiles layer of the configuration holder.
using ProfilesLayer = Draft<IProfiles>;

// The node chosen in one proxy group while a profile is current.
struct PrfSelected {
  std::optional<TriStr> name;
  std::optional<TriStr> now;

  static const record::Table<PrfSelected>& record_table();
  static Result<PrfSelected> deserialize_value(const json::JsonValue& value);
  bool operator==(const PrfSelected&) const = default;
};

// Usage figures of a subscription; a figure the provider did not send is 0.
struct PrfExtra {
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  std::uint64_t total = 0;
  std::uint64_t expire = 0;

  static const record::Table<PrfExtra>& record_table();
  static Result<PrfExtra> deserialize_value(const json::JsonValue& value);
  bool operator==(const PrfExtra&) const = default;
};

// Download and enhancement options of an item. The last five fields name
// the profile's companion items by uid.
struct PrfOption {
  std::optional<TriStr> user_agent;
  std::optional<bool> with_proxy;
  std::optional<bool> self_proxy;
  std::optional<std::uint64_t> update_interval;  // minutes; unset or 0: no automatic update
  std::optional<std::uint64_t> timeout_seconds;
  std::optional<bool> danger_accept_invalid_certs;
  std::optional<bool> allow_auto_update;  // unset counts as true
  std::optional<TriStr> merge;
  std::optional<TriStr> script;
  std::optional<TriStr> rules;
  std::optional<TriStr> proxies;
  std::optional<TriStr> groups;

  static const record::Table<PrfOption>& record_table();
  static Result<PrfOption> deserialize_value(const json::JsonValue& value);

  // `base` with every field that `over` sets taken from `over`.
  static std::optional<PrfOption> merge_options(const std::optional<PrfOption>& base,
                                                const std::optional<PrfOption>& over);
  bool operator==(const PrfOption&) const = default;
};

namespace prfitem {
// The download of a subscription by a route, checked but not stored; the
// layer that owns the network fetch hands it in.
using SubscriptionDownload = std::function<runtime::Task<Result<FetchedProfile>>(
    std::string url, std::optional<PrfOption> option, DownloadProxy proxy)>;
}  // namespace prfitem

// The item types.
namespace prf_type {
inline constexpr std::string_view kRemote = "remote";
inline constexpr std::string_view kLocal = "local";
inline constexpr std::string_view kMerge = "merge";
inline constexpr std::string_view kScript = "script";
inline constexpr std::string_view kRules = "rules";
inline constexpr std::string_view kProxies = "proxies";
inline constexpr std::string_view kGroups = "groups";
}  // namespace prf_type

// One profile or enhancement item of the list.
struct PrfItem {
  std::optional<TriStr> uid;
  std::optional<TriStr> itype;  // key "type"
  std::optional<TriStr> name;
  std::optional<TriStr> file;  // one file name inside the profiles folder
  std::optional<TriStr> desc;
  std::optional<TriStr> url;
  std::optional<std::vector<PrfSelected>> selected;
  std::optional<PrfExtra> extra;
  std::optional<std::uint64_t> updated;  // seconds since the Unix epoch
  std::optional<PrfOption> option;
  std::optional<TriStr> home;
  // Content for `file` while the item is being added; never read or written
  // by the record forms.
  std::optional<std::string> file_data;

  static const record::Table<PrfItem>& record_table();

  // The companion uids of the item's option record.
  std::optional<TriStr> option_merge() const;
  std::optional<TriStr> option_script() const;
  std::optional<TriStr> option_rules() const;
  std::optional<TriStr> option_proxies() const;
  std::optional<TriStr> option_groups() const;

  // When the update timer fetches the item: (interval in minutes, delay in
  // seconds), or nothing when the item is not updated automatically.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> timer_schedule(bool initial, std::int64_t now) const;
  static std::optional<std::int64_t> next_update_at(std::int64_t interval_minutes, std::optional<std::int64_t> updated);

  // New companion items: `prefix` + 11 random characters as uid, `uid`.yaml
  // as file, `text` as content.
  static PrfItem from_template(std::string_view prefix, std::string_view type, std::string_view text);
  // A "merge" item; with a given uid (the global "Merge") it gets the full
  // template, else a new "m" uid and the empty template.
  static PrfItem from_merge(std::optional<TriStr> uid);
  // A "script" item with the given uid or a new "s" uid.
  static PrfItem from_script(std::optional<TriStr> uid);
  // A new profile from the user's input (its type, name, desc, url and
  // option); a remote one comes from one `download` by its option's route.
  // Its companions are appended to `layer` on the way, the profile itself is
  // left to the caller to append.
  static runtime::Task<Result<PrfItem>> from_create(ProfilesLayer layer, PrfItem input,
                                                    std::optional<std::string> file_text,
                                                    prfitem::SubscriptionDownload download);
  // The same on the holder's profiles layer (Config::profiles).
  static runtime::Task<Result<PrfItem>> from_create(PrfItem input, std::optional<std::string> file_text,
                                                    prfitem::SubscriptionDownload download);
  // The stored parts of a new remote item; its missing companions are
  // appended to `layer` on the way.
  static runtime::Task<Result<prfitem::RemoteParts>> new_with_companions(ProfilesLayer layer,
                                                                         prfitem::FetchedProfile fetched,
                                                                         std::optional<PrfOption> option);
  // The text of an item's file in the profiles folder.
  static runtime::Task<Result<std::string>> read_file(std::optional<TriStr> file);

  bool has_type(std::string_view type) const { return itype && itype->view() == type; }
  bool has_uid(std::string_view id) const { return uid && uid->view() == id; }
  // A profile in the narrow sense: "remote" or "local".
  bool is_profile() const { return has_type(prf_type::kRemote) || has_type(prf_type::kLocal); }

  bool operator==(const PrfItem&) const = default;
};

// Payload of a failed lookup by uid.
struct ProfileLookupError {
  std::string uid;
};
Error profile_lookup_error(std::string_view uid);

// What a removal took out of the list.
struct ItemRemoval {
  std::vector<TriStr> files;  // in removal order
  bool was_current = false;
};

// One entry of the tray's profile list; views into the list.
struct MenuEntry {
  std::string_view uid;
  std::string_view name;
  bool is_current = false;
};

// The profile list of profiles.yaml. `items` unset means the file was not
// loaded; after a load it is always set, possibly empty.
struct IProfiles {
  static constexpr std::string_view kDraftLayerName = "tarnwell_profile::IProfiles";
  static constexpr std::string_view kFileHeader = "# Profiles Config for Tarnwell";

  std::optional<TriStr> current;
  std::optional<std::vector<PrfItem>> items;

  static const record::Table<IProfiles>& record_table();
  static Result<IProfiles> deserialize_yaml(std::string_view text);
  static Result<std::string> to_yaml_text(const IProfiles& profiles);
  static std::string to_json_text(const IProfiles& profiles);

  // The list the holder starts with: profiles.yaml as read and repaired, or
  // a list with nothing set (not loaded) when it cannot be read (logged; an
  // existing file is first copied aside). Writes the file back only when a
  // repair dropped a `home`.
  static runtime::Task<IProfiles> load();
  // Writes the list to profiles.yaml atomically, with its header; nothing
  // while the file is kept as it is (config::is_kept_as_is, logged; not a
  // failure). `profiles` must stay alive until the task ends.
  static runtime::Task<Status> save_file(const IProfiles& profiles);

  // The edit step of an append: writes the item's file_data (taken out of
  // `item`) to its file, then appends a copy of the item.
  runtime::Task<Status> append_item(PrfItem& item);
  // The current profile's file as a mapping; an empty mapping when there is
  // no current profile.
  runtime::Task<Result<yaml::Mapping>> current_mapping() const;

  Result<const PrfItem*> get_item(std::string_view uid) const;
  void set_current_if_exists(const std::optional<TriStr>& uid);
  void push_item(const PrfItem& item);
  Result<ItemRemoval> remove_item(std::string_view uid);
  // Replaces every field the patch sets (the option as a whole) on the first
  // item with the uid; a patched file name must be one plain name.
  Status patch_item(std::string_view uid, const PrfItem& patch);
  bool reorder(std::string_view active_id, std::string_view over_id);
  std::optional<std::vector<MenuEntry>> menu_entries() const;
  // The item named by `current`, if any.
  const PrfItem* current_item() const;
  // Raises every automatic-update interval in (0, minimum) to `minimum`;
  // returns how many items changed.
  std::size_t raise_short_update_intervals(std::uint64_t minimum);

  bool operator==(const IProfiles&) const = default;
};

// The edit lists of a rules, proxies or groups item file.
struct SeqMap {
  std::vector<yaml::YamlValue> prepend;
  std::vector<yaml::YamlValue> append;
  std::vector<TriStr> delete_;  // key "delete"

  static const record::Table<SeqMap>& record_table();
  static Result<SeqMap> deserialize_yaml(std::string_view text);
};

namespace timer {
// Minutes as seconds, or nothing when that overflows.
std::optional<std::uint64_t> interval_seconds(std::uint64_t minutes);
}  // namespace timer
