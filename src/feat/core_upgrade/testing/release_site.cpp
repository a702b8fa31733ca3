#include "feat/core_upgrade/testing/release_site.hpp"

#include <fstream>
#include <span>
#include <stdexcept>

#ifdef _WIN32
#include <sodium.h>

#include <array>
#endif

#include <fmt/format.h>

#include "feat/core_upgrade/release.hpp"
#include "platform/captured_run.hpp"
#include "utils/base64.hpp"
#include "utils/read_file.hpp"
#include "zip/writer.hpp"

namespace core_upgrade_testing {

using network::testing::respond;

std::string standin_core_script(std::string_view version, const std::filesystem::path& program,
                                const std::filesystem::path& ran_marker) {
  // With an empty marker path the script leaves no trace of being run; otherwise each -v call
  // touches the marker, which shows a test that the probe took place.
  std::string touch = ran_marker.empty() ? "" : fmt::format("touch '{}'; ", ran_marker.string());
  // The version is the third word of the printed line, where probe_core_version looks for it.
  // Other arguments go to the real program through exec, which keeps the process ID, so whoever
  // started the script controls the program itself.
  return fmt::format(
      "#!/bin/sh\nif [ \"$1\" = -v ]; then {}echo \"Mihomo Meta {} linux amd64 with go1.24.0\"; exit 0; fi\n"
      "exec '{}' \"$@\"\n",
      touch, version, program.string());
}

namespace {

std::string program_bytes(const std::filesystem::path& program) {
  auto bytes = help::read_file(program);
  // A program that can't be read is a broken test setup, so it throws instead of returning an
  // error the test might mistake for the one it expects.
  if (!bytes.ok()) throw std::runtime_error(bytes.error().chain());
  return *bytes;
}

std::filesystem::path upgrade_core(std::string_view name) {
  return std::filesystem::path(UPGRADE_CORES) / fmt::format("upgrade-core-{}{}", name, UPGRADE_CORE_SUFFIX);
}

}  // namespace

std::string standin_core(std::string_view version) {
  return program_bytes(version == "v1.19.2" ? std::filesystem::path(STANDIN_CORE) : upgrade_core(version));
}

std::string odd_core() { return program_bytes(upgrade_core("odd")); }

std::string core_archive(std::optional<std::string_view> program) {
  std::string out;
  // The writer appends to `out` through a reference, so `out` is declared first and outlives it.
  zip::Writer writer([&out](std::string_view bytes) -> Status {
    out.append(bytes);
    return {};
  });
  // Without a program the archive is well formed but has no entries, which write_core reports as
  // an empty archive.
  if (program) {
    (void)writer.start_file("mihomo", zip::EntryOptions{});
    (void)writer.write(*program);
  }
  (void)writer.finish();
  return out;
}

ReleaseSite::ReleaseSite(const std::filesystem::path& platform_root)
    : work_(platform_root / "release-site"), server_(network::testing::ServerTls::Modern, &authority_) {
  std::filesystem::create_directories(work_);
  std::filesystem::path store = platform_root / "certificates" / "roots.pem";
  std::filesystem::create_directories(store.parent_path());
  // The temporary stream closes at the end of the statement, so the certificate is completely
  // written before the release address leads to this server.
  std::ofstream(store) << authority_.ca_pem();
  core_upgrade::set_release_address(server_.url("/releases"));
}

// The address belongs to the whole process: the end of any site restores the shipped one, so two
// sites must not be alive at the same time.
ReleaseSite::~ReleaseSite() { core_upgrade::set_release_address(std::nullopt); }

void ReleaseSite::publish(std::string_view version, std::string_view program, std::string_view digest) {
  publish_archive(version, core_archive(program), digest);
}

// `digest` selects a case and is not itself served: empty publishes no digest file, "wrong"
// publishes the digest of other bytes, and any other text publishes the archive's real digest.
void ReleaseSite::publish_archive(std::string_view version, const std::string& archive, std::string_view digest) {
  server_.route("/releases/latest/download/version.txt", respond(fmt::format("{}\n", version)));
  const std::string url = core_upgrade::core_asset_url(core_upgrade::Channel::Release, version);
  // core_asset_url returns a full address that begins with this server's own, because the
  // constructor set it; cutting that prefix leaves the path to route.
  const std::string path = url.substr(server_.url("").size());
  server_.route(path, respond(archive));
  if (digest.empty()) return;
  const std::string sum = digest == "wrong" ? core_upgrade::sha256_hex("other") : core_upgrade::sha256_hex(archive);
  // The digest comes first, followed by the file name, so the first word is what
  // fetch_published_digest reads.
  server_.route(path + ".sha256", respond(fmt::format("{}  {}\n", sum, path.substr(path.rfind('/') + 1))));
}

void ReleaseSite::set_version_file(std::string body) {
  server_.route("/releases/latest/download/version.txt", respond(std::move(body)));
}

void ReleaseSite::redirect_archive(std::string_view version, std::string location) {
  // Only the archive's own address redirects; the version file and the digest keep the routes they
  // have.
  const std::string url = core_upgrade::core_asset_url(core_upgrade::Channel::Release, version);
  server_.route(url.substr(server_.url("").size()), network::testing::redirect(std::move(location)));
}

std::vector<std::string> ReleaseSite::targets() const {
  std::vector<std::string> out;
  for (const auto& request : server_.requests()) out.push_back(request.target);
  return out;
}

namespace {

constexpr std::string_view kTrustedComment = "quenor test package";

// The cast lets the encoder take the string's characters as raw bytes; embedded zeros are kept,
// since the length comes from size().
std::string base64_of(const std::string& bytes) {
  return base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

#ifdef _WIN32
// Windows has no minisign program: the key and the signatures are made here
// in its file forms, the key ID and secret key kept raw in "update.key".
template <std::size_t N>
std::string bytes_of(const std::array<unsigned char, N>& data) {
  return std::string(reinterpret_cast<const char*>(data.data()), N);
}

std::string make_key(const std::filesystem::path& work) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  std::array<unsigned char, 8> key_id{};
  crypto_sign_keypair(public_key.data(), secret_key.data());
  randombytes_buf(key_id.data(), key_id.size());
  // The file holds the 8 bytes of the key ID and then the secret key, which is the layout
  // signature_file cuts apart.
  std::ofstream(work / "update.key", std::ios::binary | std::ios::trunc) << bytes_of(key_id) << bytes_of(secret_key);
  std::string id_hex;
  // The ID is printed from its last byte to its first, as minisign shows it as a little-endian
  // number: bytes 01 02 .. 08 read "0807..01".
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) id_hex += fmt::format("{:02X}", *byte);
  return "untrusted comment: minisign public key " + id_hex + "\n" +
         base64_of("Ed" + bytes_of(key_id) + bytes_of(public_key)) + "\n";
}

std::string signature_file(const std::filesystem::path& work, std::string_view bytes, SignatureForm form) {
  // The key file must exist already; ReleaseSite::sign makes sure of that by asking for the public
  // key first.
  const std::string key = help::read_file(work / "update.key").value();
  const std::string key_id = key.substr(0, 8);
  const auto* secret_key = reinterpret_cast<const unsigned char*>(key.data() + 8);
  auto sign = [&](std::string_view message) {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    return bytes_of(signature);
  };
  std::string message(bytes);
  // The prehashed form signs the 64-byte BLAKE2b digest of the package, the legacy form the
  // package itself. The tag "ED" or "Ed" below tells the verifier which of the two to check.
  if (form == SignatureForm::Prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    message = bytes_of(digest);
  }
  const std::string signature = sign(message);
  const std::string algorithm = form == SignatureForm::Prehashed ? "ED" : "Ed";
  // The second signature covers the first one plus the trusted comment, so neither can be
  // exchanged without the check failing. The comment must therefore be the same text in both
  // places.
  return "untrusted comment: signature from minisign secret key\n" + base64_of(algorithm + key_id + signature) +
         "\ntrusted comment: " + std::string(kTrustedComment) + "\n" +
         base64_of(sign(signature + std::string(kTrustedComment))) + "\n";
}
#else
constexpr const char* kMinisign = "/usr/bin/minisign";

void run_minisign(const std::vector<std::string>& args) {
  auto ran = platform::run_captured(kMinisign, args);
  // exit_code is also unequal to 0 when it is empty, so a run without an exit code counts as a
  // failure.
  if (!ran.ok() || ran->exit_code != 0) {
    throw std::runtime_error("minisign failed: " + (ran.ok() ? ran->standard_error : ran.error().chain()));
  }
}

// Debian's minisign makes the key (no password) and the signatures.
std::string make_key(const std::filesystem::path& work) {
  // -W makes a key without a password, so signing never waits for input, and -f overwrites key
  // files already there.
  run_minisign({"-G", "-W", "-f", "-p", (work / "update.pub").string(), "-s", (work / "update.key").string()});
  return help::read_file(work / "update.pub").value();
}

std::string signature_file(const std::filesystem::path& work, std::string_view bytes, SignatureForm form) {
  const std::filesystem::path package = work / "package";
  const std::filesystem::path signature = work / "package.minisig";
  // The temporary stream is closed at the end of the statement, so the package is fully on disk
  // before minisign reads it.
  std::ofstream(package, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::vector<std::string> args{"-S",
                                "-s",
                                (work / "update.key").string(),
                                "-m",
                                package.string(),
                                "-x",
                                signature.string(),
                                "-t",
                                std::string(kTrustedComment)};
  // minisign prehashes unless told otherwise; the switch goes right behind "-S", giving "-S -l -s
  // ...".
  if (form == SignatureForm::Legacy) args.insert(args.begin() + 1, "-l");
  run_minisign(args);
  return help::read_file(signature).value();
}
#endif

}  // namespace

const std::string& ReleaseSite::update_pubkey() {
  // Made once and kept, so every signature of this site matches the key handed out first. The
  // whole key file, comment line included, is encoded, not just the key line.
  if (pubkey_.empty()) pubkey_ = base64_of(make_key(work_));
  return pubkey_;
}

std::string ReleaseSite::sign(std::string_view bytes, SignatureForm form) {
  (void)update_pubkey();
  // Like the public key, the complete signature file is encoded once more as a single base64 text.
  return base64_of(signature_file(work_, bytes, form));
}

}  // namespace core_upgrade_testing
