#include "utils/short_id.hpp"

namespace help {

namespace {

constexpr std::string_view kKey = "short-id";
constexpr std::string_view kMarker = "short-id:";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ends_run(std::string_view text, std::size_t at) {
  if (at == text.size()) return true;
  auto c = static_cast<unsigned char>(text[at]);
  return c <= 44 || c == '}';
}

bool is_short_id_key(const yaml::YamlValue& key) { return key.is_string() && key.as_str() == kKey; }

}  // namespace

bool has_numeric_short_id(const yaml::YamlValue& value) {
  if (const auto* seq = value.if_sequence()) {
    for (const auto& item : *seq) {
      if (has_numeric_short_id(item)) return true;
    }
    return false;
  }
  const auto* map = value.if_mapping();
  if (map == nullptr) return false;
  for (const auto& entry : *map) {
    if (is_short_id_key(entry.key()) && entry.value.is_number()) return true;
    if (has_numeric_short_id(entry.value)) return true;
  }
  return false;
}

std::string quote_numeric_short_ids(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  for (std::size_t found; (found = text.find(kMarker, pos)) != std::string_view::npos;) {
    std::size_t at = found + kMarker.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    out.append(text.substr(pos, at - pos));
    std::size_t run_end = at;
    while (run_end < text.size() && is_hex(text[run_end])) ++run_end;
    std::string_view run = text.substr(at, run_end - at);
    if (!run.empty() && ends_run(text, run_end)) {
      out += '"';
      out.append(run);
      out += '"';
    } else {
      out.append(run);
    }
    pos = run_end;
  }
  out.append(text.substr(pos));
  return out;
}

bool same_except_short_id(const yaml::YamlValue& a, const yaml::YamlValue& b) {
  if (a.is_sequence() && b.is_sequence()) {
    const auto& x = a.as_sequence();
    const auto& y = b.as_sequence();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_except_short_id(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_mapping() && b.is_mapping()) {
    const auto& x = a.as_mapping();
    const auto& y = b.as_mapping();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const auto& ea = x.at(i);
      const auto& eb = y.at(i);
      if (!(ea.key() == eb.key())) return false;
      bool repaired = is_short_id_key(ea.key()) && ea.value.is_number() && eb.value.is_string();
      if (!repaired && !same_except_short_id(ea.value, eb.value)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace help
