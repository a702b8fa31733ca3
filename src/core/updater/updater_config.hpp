#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/context/app_config.hpp"
#include "runtime/task.hpp"

// The settings the client's updater runs with: the updater section of the
// application configuration, the running version and platform words, the
// download mirrors, the progress window and the installer start.
//
//   updater::UpdaterConfig config = updater::default_updater_config();
//   config.settings.endpoints = {"https://example.test/{{target}}/{{current_version}}"};
//   updater::configure(std::move(config));
namespace updater {

struct UpdaterConfig {
  app_context::UpdaterSettings settings;
  std::string current_version;
  std::string target;  // the operating system word of URLs and platform keys
  std::string arch = "x86_64";
  // The package kind the build was marked for ("nsis", "deb", ...); none
  // for an unmarked build.
  std::optional<std::string> bundle_type;
  // Mirrors that take a release file's full URL appended, tried in this
  // order, and the code host where release packages are published.
  std::string mirror_prefix_1 = "https://mirror1.quenor.app/";
  std::string mirror_prefix_2 = "https://mirror2.quenor.app/";
  std::string code_host_prefix = "https://github.com/";
  // A download must move its pass's floor of bytes in every window.
  runtime::Duration progress_window = std::chrono::seconds(30);
  // How long the install step waits for the installer.
  runtime::Duration install_limit = std::chrono::seconds(30);
  // A program that installs a package in the installer's place (tests),
  // given the package's path first, then the installer's arguments, and
  // waited for; empty: the installer is started elevated and not waited for.
  std::filesystem::path installer_program;
  // Ends the client once the installer has done its work.
  std::function<void()> end_client;
};

// The shipped application configuration on this platform.
UpdaterConfig default_updater_config();

// Set once at start-up (and by tests); read by every check and install.
void configure(UpdaterConfig config);
UpdaterConfig current_config();

}  // namespace updater
