#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/tests/config_test_support.hpp"
#include "core/updater/update_install.hpp"
#include "core/updater/updater_config.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"
#include "platform/update_target.hpp"

namespace updater_testing {

using network::testing::respond;
using network::testing::Route;

// The updater pointed at a release site on loopback, with the stand-in
// installer, a progress window and an install limit short enough for tests.
class UpdaterTest : public config_testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    site.emplace(root / "platform");
    keep_env("QUENOR_INSTALLER_RECORD", (root / "installs.txt").string());
    config = updater::default_updater_config();
    config.settings.pubkey = site->update_pubkey();
    config.mirror_prefix_1 = site->mirror_prefix_1();
    config.mirror_prefix_2 = site->mirror_prefix_2();
    config.code_host_prefix = site->code_host_prefix();
    config.progress_window = std::chrono::milliseconds(300);
    config.install_limit = std::chrono::seconds(10);
    config.installer_program = STANDIN_UPDATE_INSTALLER;
    config.end_client = [this] { ++ended; };
    use_endpoints({site->url("/update/{{target}}/{{arch}}/{{current_version}}")});
    set_language("en");
  }
  void TearDown() override {
    updater::configure(updater::default_updater_config());
    site.reset();
    ConfigTest::TearDown();
  }

  void use_endpoints(std::vector<std::string> endpoints) {
    config.settings.endpoints = std::move(endpoints);
    updater::configure(config);
  }
  void set_language(std::optional<std::string> language) {
    run([language]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft(
          [&](IKestrin& record) { record.language = language ? std::optional<TriStr>(*language) : std::nullopt; });
      layer.apply();
    });
  }
  // The operating-system word of this platform's URLs and keys.
  static std::string target() { return std::string(platform::update_target()); }
  // A manifest offering `version` for this platform.
  static std::string manifest(std::string_view version, std::string_view url, std::string_view signature) {
    return fmt::format(R"({{"version":"{}","platforms":{{"{}-x86_64":{{"url":"{}","signature":"{}"}}}}}})", version,
                       target(), url, signature);
  }
  // Offers `version` at the first endpoint, its package at `path`.
  std::string offer(std::string_view version, const std::string& path, const std::string& bytes,
                    core_upgrade_testing::SignatureForm form = core_upgrade_testing::SignatureForm::Prehashed) {
    const std::string signature = site->sign(bytes, form);
    site->answer(fmt::format("/update/{}/x86_64/2.6.0", target()),
                 respond(manifest(version, site->url(path), signature)));
    return signature;
  }

  struct Installed {
    Result<updater::InstallUpdateOutcome> outcome;
    std::vector<std::string> events;
  };
  // `on_event` sees each message as it is sent.
  Installed install(std::string version, std::function<void(const std::string&)> on_event = {}) {
    auto events = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    // Kept before the reaction runs: a reaction that ends the install can
    // let it return while this call is still on its way out.
    updater::EventChannel channel = [events, on_event](std::string message) -> Status {
      {
        std::lock_guard guard(events->first);
        events->second.push_back(message);
      }
      if (on_event) on_event(message);
      return {};
    };
    auto outcome = run([version, channel]() -> runtime::Task<Result<updater::InstallUpdateOutcome>> {
      co_return co_await updater::install_update(version, channel);
    });
    std::lock_guard guard(events->first);
    return Installed{std::move(outcome), events->second};
  }
  std::vector<std::string> installs() const {
    std::vector<std::string> lines;
    std::ifstream in(root / "installs.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::optional<core_upgrade_testing::ReleaseSite> site;
  updater::UpdaterConfig config;
  std::atomic<int> ended{0};
};

}  // namespace updater_testing
