#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "yaml/value.hpp"

namespace runtime_bundle {

// One local file for the service to copy: its canonical path and where it
// goes below the service's runtime directory ("/"-separated).
struct BundleAsset {
  std::string source;
  std::string destination;
  bool operator==(const BundleAsset&) const = default;
};

// One remote provider for the service to download into `destination`.
struct RemoteSource {
  std::string name;
  std::string url;
  std::string section;  // "proxy-providers" or "rule-providers"
  std::string destination;
  bool operator==(const RemoteSource&) const = default;
};

struct BuiltRuntime {
  std::vector<BundleAsset> assets;
  std::vector<RemoteSource> remote_providers;
  yaml::YamlValue config;  // with every bundled reference relative to the runtime directory
  // False when no provider path or private key was put in: the configuration
  // is the one given, and its text can go to the service as it was written.
  bool rewritten = false;
};

enum class RuntimeBundleErrorKind : std::uint8_t {
  Io,
  ReadConfig,
  ParseConfig,
  MissingConfigDirectory,
  DifferentSources,
  DuplicateDestination,
  LocalProviderUnavailable,
  LocalProviderOutsideRoot,
  DestinationOutsideRuntime,
  MissingAncestor,
  ProviderOutsideRoot,
  LocalDestinationOutsideRuntime,
  EmptyDestination,
};

// Payload of every error of this library; the error's text is the message.
struct RuntimeBundleError {
  RuntimeBundleErrorKind kind;
};

// Destinations taken within one call.
using Claimed = std::set<std::string>;

// Prepares a generated core configuration for the core's provider caches and
// for the service, which runs the core from a runtime directory of its own.
// Nothing here writes a file.
class RuntimeBundle {
 public:
  // Reads and parses the runtime file, then builds it against its folder.
  static runtime::Task<Result<BuiltRuntime>> load(std::filesystem::path config_path);
  // The provider files, ssh private keys and geodata databases below the
  // root that the service must copy, the remote providers it must download,
  // and the configuration rewritten to point at their destinations.
  static Result<BuiltRuntime> build(yaml::YamlValue config, const std::filesystem::path& root);
  // The remote providers as build lists them; the configuration is only read.
  static Result<std::vector<RemoteSource>> remote_providers(const yaml::YamlValue& config,
                                                            const std::filesystem::path& root);
  // Gives each download source of a shared remote cache file a file of its
  // own. Fails only when the root cannot be canonicalised (nothing changed).
  static Status separate_shared_caches(yaml::Mapping& config, const std::filesystem::path& root);

  // Shared steps.
  static Result<std::string> relative_destination(std::string_view path);
  static Result<std::filesystem::path> resolve_below_root(const std::filesystem::path& root, std::string_view path);
  static Result<std::string> remote_destination(const std::filesystem::path& root, std::string_view path);
  static std::string unique_asset_name(std::string_view base, std::string_view source, Claimed& claimed);
};

// A text in double quotes with string-literal escapes, as the messages show
// paths and destinations.
std::string debug_quoted(std::string_view text);

}  // namespace runtime_bundle
