/*
 * Keeps object members in a vector sorted by key, so that find and insert can use a binary search,
 * and settles the one stored form of each number. from_members sorts a whole batch once, where
 * repeated inserts would shift the tail each time.
 */
#include "profile_script/json_value.hpp"

#include <algorithm>
#include <cmath>

namespace profile_script {

namespace {

bool key_less(const JsonMember& a, const JsonMember& b) { return a.key < b.key; }

}  // namespace

JsonObject JsonObject::from_members(std::vector<JsonMember> members) {
  std::stable_sort(members.begin(), members.end(), key_less);
  // Of a run of equal keys the last one given wins: keep it in the first slot.
  auto out = members.begin();
  // a=1, b=2, a=3 arrives here as a=1, a=3, b=2: a=3 overwrites slot 0, b=2 moves to slot 1 and
  // the third slot is erased. This needs the stable sort, which leaves equal keys in the order
  // given.
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (out != members.begin() && (out - 1)->key == it->key) {
      *(out - 1) = std::move(*it);
      continue;
    }
    // Avoids moving a member onto itself, which could lose its contents.
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
  JsonObject object;
  object.members_ = std::move(members);
  return object;
}

void JsonObject::insert(std::string key, JsonValue value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const JsonMember& m, const std::string& k) { return m.key < k; });
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  members_.insert(it, JsonMember{std::move(key), std::move(value)});
}

const JsonValue* JsonObject::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key < k; });
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->value;
}

bool operator==(const JsonObject& a, const JsonObject& b) { return a.members_ == b.members_; }

JsonValue::JsonValue(std::int64_t i) {
  // Equality also compares which alternative is stored, so a signed 5 must be held as unsigned to
  // equal an unsigned 5.
  if (i >= 0) {
    storage_ = std::uint64_t(i);
  } else {
    storage_ = i;
  }
}

JsonValue::JsonValue(double f) {
  if (std::isfinite(f)) {
    storage_ = f;
  } else {
    storage_ = nullptr;
  }
}

}  // namespace profile_script
