#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/profiles/profile_records.hpp"
#include "mihomo-control/models/proxy.hpp"

// Saved node choices against the core's proxies: what to send and how the
// saved list should read.
namespace profiles {

struct GroupView {
  const std::vector<std::string>* members = nullptr;  // absent when null
  std::optional<std::string> now;
  bool selectable = false;
};

struct SelectedNodesPlan {
  std::vector<PrfSelected> selected;
  std::vector<std::pair<std::string, std::string>> activations;
  std::size_t repaired_count = 0;
  // SelectedNodesPlan { selected: [...], activations: [("G", "N")], repaired_count: 0 }
  std::string debug() const;
};

std::optional<GroupView> lookup_group(const mihomo::Proxies& snapshot, const std::string& group);
std::optional<std::string> global_group_member(const mihomo::Proxies& snapshot);
bool has_invalid_selection(const std::vector<PrfSelected>& records, const mihomo::Proxies& snapshot);
SelectedNodesPlan build_selection_plan(const std::vector<PrfSelected>& records, const mihomo::Proxies& current,
                                       const mihomo::Proxies* earlier);
std::vector<std::string> pending_selection_groups(const std::vector<PrfSelected>& records,
                                                  const mihomo::Proxies& snapshot);

}  // namespace profiles
