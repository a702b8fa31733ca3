#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmd/registration.hpp"
#include "config/config.hpp"
#include "config/profiles/profile_records.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/testing/standin_lifecycle.hpp"
#include "core/notify/handle.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "ipc/tests/recording_resolver.hpp"

namespace cmd_testing {

inline constexpr const char* kAccepted = "mode: rule\nproxies: []\nrules:\n  - MATCH,DIRECT\n";
// The rule targets a proxy the text never defines, so the check fails with "proxy [Nowhere] not
// found".
inline constexpr const char* kRejected = "rules:\n  - MATCH,Nowhere\n";

// A data home with a profile list, the stand-in core running as the sidecar
// (its reloads recorded), the stand-in core as the check program, and the
// registered commands. The holder's layers live for the whole binary, so
// each test installs its own list.
class ProfileOpsTest : public validate_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    std::filesystem::create_directories(home / "profiles");
    run(&manager_testing::turn_template_listeners_off);
    lifecycle = std::make_shared<manager_testing::StandInLifecycle>(home / "tarnwell.yaml", "");
    write_file(root / "first.yaml", "mode: direct\n");
    lifecycle->start(root / "first.yaml");
    manager::CoreManager::global().set_lifecycle(lifecycle);
    manager::CoreManager::global().set_mihomo(lifecycle->client());
    handle::Handle::global().set_mihomo(lifecycle->client());
    // The sink keeps a pointer to this fixture, so TearDown must clear it before the members die.
    // Each event becomes one string, name then JSON payload, such as `profile-changed "B"`, which
    // tests can match whole.
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      std::lock_guard guard(events_lock);
      events.push_back(std::string(handle::event_name(event)) + " " + handle::event_payload_json(event));
    });
    dispatcher.emplace(rt->handle());
    ASSERT_TRUE(cmd::register_commands(*dispatcher).ok());
  }
  void TearDown() override {
    dispatcher.reset();
    handle::Handle::global().set_event_sink({});
    handle::Handle::global().set_mihomo(nullptr);
    // The layers outlive the test, so a draft left here would still be pending in the next one.
    run([]() -> runtime::Task<void> {
      (co_await Config::clash()).discard();
      (co_await Config::profiles()).discard();
    });
    manager::CoreManager::global().set_lifecycle(nullptr);
    manager::CoreManager::global().set_mihomo(nullptr);
    lifecycle.reset();
    CoreTest::TearDown();
  }

  static PrfItem item(std::string uid, std::string type, std::optional<std::string> file) {
    PrfItem out;
    out.uid = TriStr(uid);
    out.itype = TriStr(type);
    out.name = TriStr(uid);
    if (file) out.file = TriStr(*file);
    return out;
  }
  // Commits the list and writes each profile file.
  void use_profiles(IProfiles list, const std::map<std::string, std::string>& files = {}) {
    for (const auto& [name, text] : files) write_file(home / "profiles" / name, text);
    run([list]() -> runtime::Task<void> {
      ProfilesLayer layer = co_await Config::profiles();
      layer.discard();
      auto replace = [list](IProfiles& copy) -> runtime::Task<Status> {
        copy = list;
        co_return Status{};
      };
      // Replaces the committed list in memory only. profiles.yaml appears once a command saves, so
      // its absence tells a test that nothing was saved.
      Status done = co_await layer.modify_committed(std::move(replace));
      EXPECT_TRUE(done.ok());
    });
  }
  IProfiles committed() {
    return *run(
        []() -> runtime::Task<ProfilesLayer::Snapshot> { co_return (co_await Config::profiles()).committed(); });
  }
  // Parses the file again on each call, so comparing it with committed() shows whether disk and
  // memory agree.
  IProfiles saved() {
    auto text = read_file(home / "profiles.yaml");
    return IProfiles::deserialize_yaml(text).value();
  }
  // Absent items give an empty result; each entry present must have a uid.
  std::vector<std::string> order(const IProfiles& list) {
    std::vector<std::string> uids;
    for (const PrfItem& entry : list.items.value_or(std::vector<PrfItem>{})) uids.push_back(entry.uid->str());
    return uids;
  }

  // Waits up to 30 seconds. A timeout gives an empty Delivery, so a comparison with the expected
  // reply fails and the test does not hang.
  ipc_testing::Delivery invoke(const std::string& command, const std::string& args) {
    auto resolver = start(command, args);
    return resolver->wait_reply(std::chrono::seconds(30)).value_or(ipc_testing::Delivery{});
  }
  // Returns without waiting for the reply, so a test can act while the command is still running.
  std::shared_ptr<ipc_testing::RecordingResolver> start(const std::string& command, const std::string& args) {
    auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
    EXPECT_TRUE(dispatcher->dispatch(ipc_testing::call(command, args, resolver)));
    return resolver;
  }

  std::size_t reloads() const {
    std::size_t count = 0;
    for (auto& request : lifecycle->requests()) count += request["method"] == "PUT" && request["path"] == "/configs";
    return count;
  }
  std::vector<std::string> recorded_events() {
    std::lock_guard guard(events_lock);
    return events;
  }
  // Waits until `done` holds or five seconds pass.
  template <class F>
  static bool eventually(F done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the final sleep; 500 rounds of 10 ms make the five seconds.
    return done();
  }

  std::shared_ptr<manager_testing::StandInLifecycle> lifecycle;
  std::optional<ipc::Dispatcher> dispatcher;
  std::mutex events_lock;
  std::vector<std::string> events;
};

}  // namespace cmd_testing
