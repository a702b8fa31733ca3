#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/test_authority.hpp"

namespace core_upgrade_testing {

// A shell script standing in for a core build: "-v" prints the version
// line of `version` (and touches `ran_marker` when one is given); every
// other call runs `program` with the same arguments.
// The stand-in core program of `version` (v1.19.0, v1.19.2 or v1.19.3) as
// its bytes: "-v" prints that version's line, everything else runs as the
// stand-in core does.
std::string standin_core(std::string_view version);

// The odd core program's bytes (tests/odd_core.cpp), told by its environment
// what to do.
std::string odd_core();

std::string standin_core_script(std::string_view version, const std::filesystem::path& program,
                                const std::filesystem::path& ran_marker = {});

// A zip archive as the release area packs a core: the program as its one
// entry, or no entry at all.
std::string core_archive(std::optional<std::string_view> program);

// Signed with minisign's legacy form ("Ed") or with the prehashed one ("ED").
enum class SignatureForm { Prehashed, Legacy };

// The project's release site on 127.0.0.1 over HTTPS, with a test authority
// that only the platform verifier of `platform_root` trusts: the core
// project's release area (the release address points at it while the site
// lives), and the client's update endpoints, packages and mirrors.
class ReleaseSite {
 public:
  explicit ReleaseSite(const std::filesystem::path& platform_root);
  ~ReleaseSite();

  // The release channel's latest version and its packed core, with the
  // digest file beside it ("" publishes none; "wrong" a mismatching one).
  void publish(std::string_view version, std::string_view program, std::string_view digest = "right");
  void publish_archive(std::string_view version, const std::string& archive, std::string_view digest = "right");
  // The release channel's version file answered with exactly `body`.
  void set_version_file(std::string body);
  // The archive of `version` answered by a redirect to `location` instead.
  void redirect_archive(std::string_view version, std::string location);
  // The request targets the site read, in order.
  std::vector<std::string> targets() const;

  std::string url(std::string_view path) const { return server_.url(path); }
  unsigned short port() const { return server_.port(); }
  void answer(std::string path, network::testing::Route route) { server_.route(std::move(path), std::move(route)); }

  // The update key made for this site by Debian's minisign (no password;
  // on Windows made in-process in its forms), in the updater's form: Base64
  // of the public-key file.
  const std::string& update_pubkey();
  // The updater's signature text of `bytes`: Base64 of minisign's signature
  // file.
  std::string sign(std::string_view bytes, SignatureForm form = SignatureForm::Prehashed);
  // The mirror and code-host prefixes, mapped onto the site's own paths.
  std::string mirror_prefix_1() const { return url("/mirror1/"); }
  std::string mirror_prefix_2() const { return url("/mirror2/"); }
  std::string code_host_prefix() const { return url("/code/"); }

 private:
  std::filesystem::path work_;
  std::string pubkey_;
  network::testing::TestAuthority authority_;
  network::testing::SubscriptionServer server_;
};

}  // namespace core_upgrade_testing
