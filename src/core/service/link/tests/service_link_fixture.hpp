#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/runstate/run_state.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/service/link/link_timings.hpp"
#include "core/service/link/owner_monitor.hpp"
#include "core/service/link/provider_sync.hpp"
#include "core/service/link/service_link.hpp"
#include "core/service/service_slots.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "json/decode.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/testing/eventually.hpp"
#include "service-ipc/client.hpp"
#include "service-ipc/testing/service_fixture.hpp"
#include "startup/local_server.hpp"
#include "yaml/reader.hpp"

namespace link_testing {

namespace fs = std::filesystem;

inline constexpr const char* kRuntimeConfig =
    "mode: rule\nlog-level: info\nallow-lan: false\nproxies: []\nproxy-groups:\n"
    "  - name: G\n    type: select\n    proxies: [DIRECT, REJECT]\nrules:\n  - MATCH,DIRECT\n";

// A data home, the stand-in service as a real registered process with the
// stand-in core approved, and a lifecycle manager that reaches the service
// through the service link.
class ServiceLinkTest : public validate_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    keep_env("QUENOR_SERVICE_REQUEST_LOG", (root / "service-requests.jsonl").string());
    runstate::RunState::global().reset();
    service::reset_service_slots();
    service::set_link_timings({3, std::chrono::milliseconds(20), std::chrono::milliseconds(100),
                               std::chrono::milliseconds(100), std::chrono::milliseconds(500)});
    run([]() -> runtime::Task<void> {
      co_await tarnwell_service_ipc::client::set_config(service_testing::fast_config());
    });
  }
  void TearDown() override {
    if (manager) run([this]() -> runtime::Task<void> { (void)co_await manager->stop_core(); });
    service::reset_owner_monitor();
    service::reset_provider_sync();
    manager::CoreLifecycleManager::set_global(nullptr);
    manager.reset();
    stop_service();
    service::reset_service_slots();
    service::reset_link_timings();
    runstate::RunState::global().reset();
    runstate::set_running_mode(runstate::RunningMode::NotRunning);
    CoreTest::TearDown();
  }

  void start_service(const std::string& faults = "") {
    if (faults.empty()) {
      platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
    } else {
      keep_env("QUENOR_SERVICE_FAULTS", faults);
    }
    service_testing::approve_standin_core();
    service_pid = service_testing::start_registered_service();
    ASSERT_GT(service_pid, 0);
  }
  void stop_service() {
    if (service_pid != 0) service_testing::stop_registered_service(service_pid);
    service_pid = 0;
  }
  void make_manager() {
    mihomo::MihomoConfig config;
    config.protocol = mihomo::Protocol::LocalSocket;
    config.socket_path = "\\\\.\\pipe\\kestrin-mihomo-unset";
    auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
    ASSERT_TRUE(http.ok());
    manager::LifecycleOptions options;
    options.mihomo = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http});
    options.service = link;
    options.timings.selection_restore_limit = std::chrono::milliseconds(10);
    // The system proxy is written once the core is ready; its PAC address
    // needs the embedded server's port.
    server::store_embedded_server_port(33331);
    manager = std::make_shared<manager::CoreLifecycleManager>(std::move(options));
    manager::CoreLifecycleManager::set_global(manager);
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
  }

  void set_runtime(const std::string& text) {
    run([text]() -> runtime::Task<void> {
      Draft<IRuntime> layer = co_await Config::runtime();
      layer.edit_draft([&](IRuntime& record) { record.config = yaml::parse(text)->as_mapping(); });
      layer.apply();
    });
  }

  // Probes the service as start-up does, then starts the core.
  Status start() {
    return run([this]() -> runtime::Task<Status> {
      co_await link->refresh_health();
      co_return co_await manager->start_core();
    });
  }

  std::vector<std::string> request_paths() const {
    std::vector<std::string> paths;
    std::ifstream in(root / "service-requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto value = json::parse(line);
      if (value.ok()) paths.emplace_back(value->as_object().at("path").as_string());
    }
    return paths;
  }
  std::size_t count_of(const std::string& path) const {
    auto paths = request_paths();
    return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
  }

  template <class F>
  bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return runtime::testing::holds_within(limit, std::move(condition));
  }

  std::shared_ptr<service::ServiceLink> link = std::make_shared<service::ServiceLink>();
  std::shared_ptr<manager::CoreLifecycleManager> manager;
  std::uint32_t service_pid = 0;
};

}  // namespace link_testing
