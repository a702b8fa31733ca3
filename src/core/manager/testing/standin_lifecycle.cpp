#include "core/manager/testing/standin_lifecycle.hpp"

#include "config/profiles/selection_restore.hpp"

#include <fstream>
#include <stdexcept>

#include <boost/json.hpp>

#include "config/config.hpp"
#include "config/profiles/selection_restore.hpp"
#include "platform/pipe_name.hpp"
#include "runtime/runtime_handle.hpp"

namespace manager_testing {
namespace {

constexpr const char* kPipeName = "\\\\.\\pipe\\kestrin-mihomo-sidecar-apply-test";

}  // namespace

StandInLifecycle::StandInLifecycle(std::filesystem::path runtime_file, std::string faults)
    : runtime_file_(std::move(runtime_file)), faults_(std::move(faults)) {
  request_log_ = process_home_.path() / "requests.jsonl";
  auto pipe = platform::pipe_path(kPipeName);
  if (!pipe.ok()) throw std::runtime_error(pipe.error().chain());
  pipe_ = *pipe;
  mihomo::MihomoConfig config;
  config.protocol = mihomo::Protocol::LocalSocket;
  config.socket_path = kPipeName;
  config.secret = "not-over-the-pipe";
  auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
  if (!http.ok()) throw std::runtime_error(http.error().chain());
  client_ = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http});
}

StandInLifecycle::~StandInLifecycle() = default;

void StandInLifecycle::start(const std::filesystem::path& config) {
  // The old process goes first, since the new one listens on the same pipe.
  process_.reset();
  std::map<std::string, std::string> env{{"QUENOR_CORE_REQUEST_LOG", request_log_.string()}};
  // The rules are a bare JSON array, so [r] is passed as {"routes":[r]}. They are cleared
  // afterwards, so a restarted core runs without faults.
  if (!faults_.empty()) env["QUENOR_CORE_FAULTS"] = "{\"routes\":" + faults_ + "}";
  faults_.clear();
  process_ = std::make_unique<standin_test::CoreProcess>(
      process_home_, config, std::vector<std::string>{"-ext-ctl-pipe", pipe_.string()}, env);
  mark_ready();
}

std::vector<std::map<std::string, std::string>> StandInLifecycle::requests() const {
  std::vector<std::map<std::string, std::string>> out;
  // A log that does not exist yet reads as no requests.
  std::ifstream in(request_log_);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    boost::json::object logged = boost::json::parse(line).as_object();
    std::map<std::string, std::string> request;
    for (const char* key : {"method", "path", "query", "body"}) {
      // A field that is absent or not a string gets no entry in the map.
      if (auto* value = logged.if_contains(key); value && value->is_string()) request[key] = value->as_string();
    }
    for (const auto& header : logged.at("headers").as_object()) {
      request["header:" + std::string(header.key())] = header.value().as_string();
    }
    out.push_back(std::move(request));
  }
  return out;
}

runtime::Task<Status> StandInLifecycle::restart_core_locked() {
  ++restarts_;
  // Taking the value resets it, so one request fails one restart. With 1 the old core and its
  // generation stay untouched. With 2 the new core is up before the error is returned, and a
  // generation of 3 has moved to 4 and then 7.
  int failing = fail_restart_.exchange(0);
  if (failing == 1) co_return Error("core refused to stop");
  mark_not_ready();
  co_await runtime::spawn_blocking([this] { start(runtime_file_); });
  // As every core start does.
  co_await profiles::await_selection_restore(std::chrono::milliseconds(10));
  if (failing == 2) co_return Error("system proxy could not be applied");
  co_return Status{};
}

runtime::Task<Result<manager::ApplyWay>> StandInLifecycle::apply_config_by_service(std::filesystem::path) {
  co_return Error("no service runs in these tests");
}

runtime::Task<void> turn_template_listeners_off() {
  Draft<IClashTemp> clash = co_await Config::clash();
  clash.edit_draft([](IClashTemp& record) {
    for (const char* port : {"mixed-port", "socks-port", "port", "redir-port", "tproxy-port"}) {
      record.mapping.insert(yaml::YamlValue(port), yaml::YamlValue(0));
    }
    record.mapping.insert(yaml::YamlValue("external-controller"), yaml::YamlValue(""));
  });
}

}  // namespace manager_testing
