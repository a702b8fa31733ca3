/*
 * Reads a directive string into target entries, a default level and the highest level among them,
 * then answers whether an event passes. Both parse functions share read(), which stops at the
 * first unreadable entry or skips it. enabled() tests the highest level first and searches the
 * entries only if that passes.
 */
#include "brookwend/env_filter.hpp"

#include <fmt/format.h>

#include "brookwend/text.hpp"

namespace brookwend {

namespace {

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"' || c == '=') return false;
  }
  return true;
}

Error entry_error(std::string_view entry, std::string_view why) {
  return Error(fmt::format("invalid filter directive \"{}\": {}", entry, why));
}

}  // namespace

Result<EnvFilter> EnvFilter::parse(std::string_view directives) { return read(directives, true); }

// value() needs no check, because read() returns no error when `strict` is false.
EnvFilter EnvFilter::parse_lenient(std::string_view directives) { return std::move(read(directives, false)).value(); }

Result<EnvFilter> EnvFilter::read(std::string_view directives, bool strict) {
  EnvFilter filter;
  std::size_t start = 0;
  while (start <= directives.size()) {
    std::size_t comma = directives.find(',', start);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view entry = directives.substr(start, comma - start);
    start = comma + 1;
    if (entry.empty()) continue;

    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      auto level = level_from_name(entry);
      if (level) {
        // Of several bare levels the last one wins.
        filter.default_level_ = *level;
        continue;
      }
      if (strict) return entry_error(entry, "not a level");
      continue;
    }
    std::string_view target = entry.substr(0, eq);
    auto level = level_from_name(entry.substr(eq + 1));
    if (!valid_target(target) || !level) {
      if (strict) return entry_error(entry, level ? "invalid target" : "unknown level");
      continue;
    }
    filter.entries_.push_back({std::string(target), *level});
  }
  filter.max_level_ = filter.default_level_;
  for (const Entry& e : filter.entries_) {
    if (e.level > filter.max_level_) filter.max_level_ = e.level;
  }
  return filter;
}

bool EnvFilter::enabled(std::string_view target, Level level) const {
  if (!passes(level, max_level_)) return false;
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    // The `>=` lets the later of two equal targets win: "a=info,a=debug" gives debug.
    if (is_target_or_child(target, e.target) && (!best || e.target.size() >= best->target.size())) best = &e;
  }
  // A matching entry replaces the default even when it is stricter: with "info,db=off" no event of
  // db passes.
  return passes(level, best ? best->level : default_level_);
}

}  // namespace brookwend
