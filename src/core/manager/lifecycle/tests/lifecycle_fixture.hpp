#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "platform/environment.hpp"
#include "platform/process_snapshot.hpp"
#include "config/config.hpp"
#include "config/port_fallback.hpp"
#include "core/runstate/run_state.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/manager/testing/standin_lifecycle.hpp"
#include "core/notify/handle.hpp"
#include "startup/local_server.hpp"
#include "enhance/runtime_generation.hpp"
#include "runtime/runtime_handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/time.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "yaml/reader.hpp"

namespace manager_testing {

using manager::CoreLifecycleManager;
using manager::LifecycleOptions;
using manager::LifecycleTimings;
using manager::ServiceCoreLink;

inline constexpr const char* kRuntimeConfig =
    "mode: rule\nlog-level: info\nallow-lan: false\nproxies: []\nproxy-groups:\n"
    "  - name: G\n    type: select\n    proxies: [DIRECT, REJECT]\nrules:\n  - MATCH,DIRECT\n";

// A data home with the stand-in core as the core program and a lifecycle
// manager of its own, installed as the process's manager.
class LifecycleTest : public validate_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    request_log = root / "requests.jsonl";
    platform::set_environment_variable("QUENOR_CORE_REQUEST_LOG", request_log.string());
    platform::unset_environment_variable("QUENOR_CORE_FAULTS");
  }
  void TearDown() override {
    if (manager) {
      run([this]() -> runtime::Task<void> { co_await manager->stop_core(); });
    }
    // A settings draft a test left (TUN on) would decide the next test's start.
    run([]() -> runtime::Task<void> {
      Draft<IKestrin> settings = co_await Config::kestrin();
      settings.discard();
    });
    if (profiles_committed) commit_profiles(IProfiles{});
    if (notices_lock_) handle::Handle::global().set_event_sink({});
    CoreLifecycleManager::set_global(nullptr);
    CoreTest::TearDown();
    manager.reset();
    // The process-wide state a test leaves is not the next test's.
    runstate::RunState::global().reset();
    runstate::set_running_mode(runstate::RunningMode::NotRunning);
    port::clear_mixed_port_fallback();
  }

  void make_manager(LifecycleTimings timings = {}, std::shared_ptr<ServiceCoreLink> service = nullptr,
                    std::shared_ptr<manager::SystemProxyLink> system_proxy = nullptr) {
    mihomo::MihomoConfig config;
    config.protocol = mihomo::Protocol::LocalSocket;
    config.socket_path = "\\\\.\\pipe\\kestrin-mihomo-unset";
    auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
    QN_ASSERT_OK(http);
    LifecycleOptions options;
    options.mihomo = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http});
    if (service) options.service = std::move(service);
    if (system_proxy) options.system_proxy = std::move(system_proxy);
    options.timings = timings;
    // The system proxy is written once the core is ready; its PAC address
    // needs the embedded server's port.
    server::store_embedded_server_port(33331);
    manager = std::make_shared<CoreLifecycleManager>(std::move(options));
    CoreLifecycleManager::set_global(manager);
  }

  // profiles.yaml with this text and the same list committed in the holder,
  // which reads the file only once per process.
  void use_profiles_file(const std::string& text) {
    auto list = IProfiles::deserialize_yaml(text);
    QN_ASSERT_OK(list);
    commit_profiles(*list);
    profiles_committed = true;
    write_file(home / "profiles.yaml", text);
  }
  void commit_profiles(IProfiles list) {
    run([&list]() -> runtime::Task<void> {
      ProfilesLayer layer = co_await Config::profiles();
      layer.discard();
      auto replace = [&list](IProfiles& copy) -> runtime::Task<Status> {
        copy = list;
        co_return Status{};
      };
      Status done = co_await layer.modify_committed(std::move(replace));
      EXPECT_TRUE(done.ok());
    });
  }

  // The runtime layer's configuration, as generation would leave it.
  void set_runtime(const std::string& text) {
    run([text]() -> runtime::Task<void> {
      Draft<IRuntime> layer = co_await Config::runtime();
      layer.edit_draft([&](IRuntime& record) { record.config = yaml::parse(text)->as_mapping(); });
      layer.apply();
    });
  }

  // config.yaml with this text and the same template committed in the
  // holder, which reads the file only once per process.
  void use_clash_config(const std::string& text) {
    write_file(home / "config.yaml", text);
    run([text]() -> runtime::Task<void> {
      Draft<IClashTemp> layer = co_await Config::clash();
      layer.discard();
      layer.edit_draft([&text](IClashTemp& record) { record.mapping = yaml::parse(text)->as_mapping(); });
      layer.apply();
    });
  }

  // The runtime configuration generated from the data home and committed, as
  // start-up leaves it.
  void commit_generated_runtime() {
    auto generated = run([]() -> runtime::Task<Status> { co_return co_await runtime_gen::generate(); });
    QN_ASSERT_OK(generated) << generated.error().chain();
    run([]() -> runtime::Task<void> {
      Draft<IRuntime> layer = co_await Config::runtime();
      layer.apply();
    });
  }

  // The notices sent from now on, as "status message".
  std::shared_ptr<std::vector<std::string>> record_notices() {
    auto notices = std::make_shared<std::vector<std::string>>();
    auto lock = std::make_shared<std::mutex>();
    notices_lock_ = lock;
    handle::Handle::global().set_event_sink([notices, lock](const handle::KestrinEventPayloads& event) {
      if (auto* notice = std::get_if<handle::NoticeMessage>(&event)) {
        std::lock_guard guard(*lock);
        notices->push_back(notice->status + " " + notice->message);
      }
    });
    return notices;
  }
  std::vector<std::string> notices_of(const std::shared_ptr<std::vector<std::string>>& notices) const {
    std::lock_guard guard(*notices_lock_);
    return *notices;
  }

  Status start() {
    return run([this]() -> runtime::Task<Status> { co_return co_await manager->start_core(); });
  }

  // The stand-in core running kRuntimeConfig as the process's core: the
  // core manager's and the application handle's, beside a service that is
  // not installed, in a process without administrator rights.
  void start_process_core() {
    run(&turn_template_listeners_off);
    set_runtime(kRuntimeConfig);
    make_manager();
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
    handle::Handle::global().set_mihomo(manager->mihomo());
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    runstate::set_is_admin(false);
    QN_ASSERT_OK(start());
  }

#ifdef _WIN32
  // Stand-in cores running now: each test has a Wine prefix, so a machine,
  // of its own. Toolhelp lists no ended process.
  std::vector<int> core_pids() const {
    std::vector<int> pids;
    auto processes = platform::snapshot_processes();
    EXPECT_TRUE(processes.ok()) << processes.error().chain();
    if (!processes.ok()) return pids;
    for (const platform::ProcessEntry& entry : *processes) {
      std::string name = entry.exe_file;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name.starts_with("kestrin-mihomo")) pids.push_back(static_cast<int>(entry.process_id));
    }
    return pids;
  }
#else
  // A file of /proc/<pid>; empty once the process is gone (a stream throws
  // when the process ends between its open and its read).
  static std::string proc_text(const std::filesystem::path& path) {
    try {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      return {};
    }
  }

  // Stand-in cores started for this home (by their -d argument).
  std::vector<int> core_pids() const {
    std::vector<int> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      int pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0) continue;
      const std::string cmdline = proc_text(entry.path() / "cmdline");
      bool ours = cmdline.find(home.string() + '\0') != std::string::npos;
      // A configuration check (-t) of the same home is not a running core.
      bool check_run = cmdline.find(std::string("\0-t\0", 4)) != std::string::npos;
      if (ours && !check_run && cmdline.find("kestrin-mihomo") != std::string::npos) {
        const std::string stat = proc_text(entry.path() / "stat");
        if (!stat.empty() && stat.find(") Z ") == std::string::npos) pids.push_back(pid);
      }
    }
    return pids;
  }
#endif

  static std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\0') continue;
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    return parts;
  }

  template <class F>
  bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return runtime::testing::holds_within(limit, std::move(condition));
  }

  // The requests the stand-in core logged, as "METHOD path".
  std::vector<std::string> core_requests() const {
    std::vector<std::string> out;
    std::ifstream in(request_log);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      boost::json::object entry = boost::json::parse(line).as_object();
      out.push_back(std::string(entry.at("method").as_string()) + " " + std::string(entry.at("path").as_string()));
    }
    return out;
  }

  std::shared_ptr<CoreLifecycleManager> manager;
  std::shared_ptr<std::mutex> notices_lock_;
  std::filesystem::path request_log;
  bool profiles_committed = false;
};

}  // namespace manager_testing
