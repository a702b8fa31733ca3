/*
 * Writes the client's first configuration into a staging folder. Stage checks the URL, builds the
 * texts, then goes through a table of relative paths and byte views, creating each parent folder
 * as private before its file. The names tie the pieces together: the profile list points to the
 * profile, and the profile to the provider and rule files.
 */
#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/mode_files.hpp"
#include "setup/preset/embedded.hpp"
#include "setup/preset/staging.hpp"
#include "setup/preset/subscription.hpp"

QUENOR_EMBEDDED(quenor_rules_mainland);
QUENOR_EMBEDDED(quenor_rules_local);

namespace preset {
namespace fs = std::filesystem;

// `current` and `uid` must agree, and `file` names the profile that Stage writes under `profiles`.
// `updated` is in seconds since the Unix epoch.
std::string profiles_text(long long updated) {
  return fmt::format(
      "current: LPublicFeed\n"
      "items:\n"
      "  - uid: LPublicFeed\n"
      "    type: local\n"
      "    name: Quenor · 大陆直连\n"
      "    file: LPublicFeed.yaml\n"
      "    updated: {}\n",
      updated);
}

// The port here has to equal `mixed-port` in the core template and kMixedPort.
std::string_view settings_text() {
  return "language: zh\n"
         "theme_mode: system\n"
         "start_page: /\n"
         "clash_core: kestrin-mihomo\n"
         "enable_system_proxy: true\n"
         "proxy_auto_config: false\n"
         "proxy_host: 127.0.0.1\n"
         "kestrin_mixed_port: 7897\n"
         "use_default_bypass: true\n"
         "enable_bypass_check: true\n"
         "enable_tun_mode: false\n"
         "enable_auto_launch: false\n"
         "enable_silent_start: false\n"
         "enable_proxy_guard: false\n"
         "enable_dns_settings: false\n"
         "enable_external_controller: false\n"
         "enable_builtin_enhanced: true\n"
         "auto_check_update: false\n"
         "enable_group_icon: true\n"
         "enable_memory_usage: true\n"
         "traffic_graph: true\n"
         "auto_log_clean: 2\n";
}

std::string_view core_template_text() { return "mode: rule\nallow-lan: false\nmixed-port: 7897\n"; }

Status Stage(const fs::path& dir, std::string_view url, std::string_view provider_text) {
  // Checked before any folder is made, so a refused address leaves nothing on disk.
  QN_TRY(std::string checked, URL(url));
  QN_CHECK(platform::make_private_dirs(dir));
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // The profile list and the profile need named strings that outlive the table below, which holds
  // only views into them.
  const std::string profiles = profiles_text(now.count());
  const std::string profile = Render(checked);
  const auto as_bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  const std::vector<std::pair<fs::path, std::span<const std::uint8_t>>> files{
      {"profiles.yaml", as_bytes(profiles)},
      {"kestrin.yaml", as_bytes(settings_text())},
      {"config.yaml", as_bytes(core_template_text())},
      {fs::path("profiles") / "LPublicFeed.yaml", as_bytes(profile)},
      {fs::path("providers") / "public.yaml", as_bytes(provider_text)},
      {fs::path("rules") / "mainland.mrs", QUENOR_EMBEDDED_BYTES(quenor_rules_mainland)},
      {fs::path("rules") / "local.mrs", QUENOR_EMBEDDED_BYTES(quenor_rules_local)},
  };
  // The first failure ends the loop and leaves the files already written in place.
  for (const auto& [name, bytes] : files) {
    const fs::path path = dir / name;
    QN_CHECK(platform::make_private_dirs(path.parent_path()));
    QN_CHECK(platform::write_private_file(path, bytes));
  }
  return {};
}

}  // namespace preset
