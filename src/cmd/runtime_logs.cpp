/*
 * Writes the runtime build's log as JSON and declares the type the front end sees for it; the
 * nesting in runtime_logs_json and in build must stay the same.
 */
#include "cmd/runtime_logs.hpp"

#include "ipc/builtin_types.hpp"
#include "json/writer.hpp"

namespace cmd {

std::string runtime_logs_json(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& logs) {
  json::JsonObject object;
  for (const auto& [uid, lines] : logs) {
    json::JsonArray pairs;
    for (const auto& [level, text] : lines) {
      // Each line becomes a two-element array, not an object, to fit the declared tuple: ("info",
      // "done") gives ["info","done"].
      json::JsonArray pair;
      pair.emplace_back(level);
      pair.emplace_back(text);
      pairs.emplace_back(std::move(pair));
    }
    // An item without lines still gets its key, with an empty array.
    object[uid] = std::move(pairs);
  }
  return json::to_text(json::JsonValue(std::move(object)));
}

}  // namespace cmd

namespace declare {

NamedType Describe<cmd::RuntimeLogs>::header() {
  NamedType type;
  type.name = "RuntimeLogs";
  type.module_path = "app_lib::cmd::runtime";
  return type;
}

DataType Describe<cmd::RuntimeLogs>::build(TypeRegistry& registry) {
  return map(ipc::text_of(registry), list(tuple({ipc::text_of(registry), ipc::text_of(registry)})));
}

}  // namespace declare
