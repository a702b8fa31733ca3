/*
 * Replaces "<<" entries in a value tree by the entries of the mappings they hold. apply_merge
 * walks the tree with its own stack, merging each mapping before visiting its values, so values
 * merged in are visited too. On failure the tree stays partly merged.
 */
#include "yaml/merge.hpp"

#include <vector>

namespace yaml {

namespace {

void merge_into(Mapping& target, Mapping&& source) {
  for (auto& entry : source) {
    YamlValue key = entry.key();
    // Keys already present win, so a mapping's own entries beat merged ones, and earlier list
    // elements beat later ones.
    target.try_insert(std::move(key), std::move(entry.value));
  }
}

Status merge_element(Mapping& target, YamlValue&& element) {
  switch (element.kind()) {
    case Kind::kMapping:
      merge_into(target, std::move(element.as_mapping()));
      return {};
    case Kind::kSequence:
      return Error("expected a mapping for merging, but found sequence");
    case Kind::kTagged:
      return Error("unexpected tagged value in merge");
    default:
      return Error("expected a mapping for merging, but found scalar");
  }
}

Status merge_keys(Mapping& mapping) {
  // The last entry fills the gap: {a: 1, <<: {a: 2, b: 3}, c: 4} becomes a: 1, c: 4, b: 3.
  std::optional<YamlValue> merge = mapping.remove("<<");
  if (!merge) return {};
  switch (merge->kind()) {
    case Kind::kMapping:
      merge_into(mapping, std::move(merge->as_mapping()));
      return {};
    case Kind::kSequence:
      for (auto& element : merge->as_sequence()) QN_CHECK(merge_element(mapping, std::move(element)));
      return {};
    case Kind::kTagged:
      return Error("unexpected tagged value in merge");
    default:
      return Error("expected a mapping or list of mappings for merging, but found scalar");
  }
}

}  // namespace

Status apply_merge(YamlValue& value) {
  std::vector<YamlValue*> stack{&value};
  while (!stack.empty()) {
    YamlValue* node = stack.back();
    stack.pop_back();
    switch (node->kind()) {
      case Kind::kMapping:
        QN_CHECK(merge_keys(node->as_mapping()));
        // Pointers are taken only after the merge, which may grow the mapping and move its
        // entries.
        for (auto& entry : node->as_mapping()) stack.push_back(&entry.value);
        break;
      case Kind::kSequence:
        for (auto& item : node->as_sequence()) stack.push_back(&item);
        break;
      case Kind::kTagged:
        stack.push_back(&node->as_tagged().value);
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace yaml
