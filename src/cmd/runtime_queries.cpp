// get_runtime_config, get_runtime_summary, get_runtime_yaml, get_runtime_logs:
// the runtime layer's latest record (an update's draft while one is open) as
// JSON, the few keys and counts the home and proxies pages show, as YAML and
// its enhancement log. Nothing is changed or logged.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/runtime_logs.hpp"
#include "cmd/runtime_summary.hpp"
#include "config/config.hpp"
#include "ipc/builtin_types.hpp"
#include "json/writer.hpp"
#include "record/value_convert.hpp"
#include "yaml/writer.hpp"

namespace cmd {
namespace {

// Each query calls this once and keeps the snapshot in a local, so one answer is built from one
// record even if a newer one is set meanwhile.
runtime::Task<Draft<IRuntime>::Snapshot> latest_runtime() { co_return (co_await Config::runtime()).latest(); }

// Before a configuration exists the answer is null, not a failure, which is why the declared
// result is nullable.
runtime::Task<ipc::Answer> runtime_config(const ipc::CallArgs&) {
  const Draft<IRuntime>::Snapshot record = co_await latest_runtime();
  if (!record->config) co_return ipc::resolve_null();
  // The converter takes a YAML value, so the whole mapping is wrapped in a temporary one first. A
  // value that JSON conversion refuses rejects the command.
  Result<json::JsonValue> value = record::json_from_yaml(yaml::YamlValue(*record->config));
  if (!value.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(value.error()));
  co_return ipc::resolve_json(json::to_text(*value));
}

// Hands over the mapping itself, so only the keys the summary needs are converted. It answers null
// without a configuration, as runtime_config does.
runtime::Task<ipc::Answer> runtime_summary(const ipc::CallArgs&) {
  const Draft<IRuntime>::Snapshot record = co_await latest_runtime();
  if (!record->config) co_return ipc::resolve_null();
  Result<std::string> summary = runtime_summary_json(*record->config);
  // Rejects with the bare message, unlike the other queries here, which is why the signature below
  // uses result_or_text.
  if (!summary.ok()) co_return ipc::reject_with(summary.error().message());
  co_return ipc::resolve_json(std::move(*summary));
}

// Here a missing configuration is a rejection, since the declared result is a text that cannot be
// null.
runtime::Task<ipc::Answer> runtime_yaml(const ipc::CallArgs&) {
  const Draft<IRuntime>::Snapshot record = co_await latest_runtime();
  if (!record->config) {
    co_return ipc::reject_with(CommandFailure::from_general_error(Error("failed to parse config to yaml file")));
  }
  Result<std::string> text = yaml::emit(*record->config);
  if (!text.ok()) {
    // The writer's own error is replaced by this fixed text, so its details do not reach the front
    // end.
    co_return ipc::reject_with(CommandFailure::from_general_error(Error("failed to convert config to yaml")));
  }
  // YAML text is not JSON, so it is sent as a string value and not through resolve_json.
  co_return ipc::resolve_with(*text);
}

// Needs no check for a configuration: the log belongs to the record itself, and an empty log gives
// an empty object.
runtime::Task<ipc::Answer> runtime_logs(const ipc::CallArgs&) {
  const Draft<IRuntime>::Snapshot record = co_await latest_runtime();
  co_return ipc::resolve_json(runtime_logs_json(record->chain_logs));
}

}  // namespace

// Each signature repeats its body's choices: nullable where the body can answer null, and a coded
// failure or a plain text depending on how it rejects.
void add_runtime_queries(BodyMap& bodies) {
  bodies.emplace(
      "get_runtime_config",
      ipc::CommandBody{
          ipc::TaskBody(&runtime_config), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{}, ipc::result_or_failure(r, declare::nullable(declare::yaml_mapping(r)))};
          }});
  bodies.emplace(
      "get_runtime_summary",
      ipc::CommandBody{
          ipc::TaskBody(&runtime_summary), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{}, ipc::result_or_text(r, declare::nullable(r.reference_of<RuntimeSummary>()))};
          }});
  bodies.emplace("get_runtime_yaml",
                 ipc::CommandBody{ipc::TaskBody(&runtime_yaml), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{}, ipc::result_or_failure(r, ipc::text_of(r))};
                                  }});
  bodies.emplace(
      "get_runtime_logs",
      ipc::CommandBody{ipc::TaskBody(&runtime_logs), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{}, ipc::result_or_failure(r, r.reference_of<RuntimeLogs>())};
                       }});
}

}  // namespace cmd
