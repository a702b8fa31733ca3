#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "runtime_bundle/bundle_errors.hpp"
#include "runtime_bundle/runtime_bundle.hpp"

namespace runtime_bundle {

namespace {

using detail::bundle_error;
using Kind = RuntimeBundleErrorKind;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Components split at "/" and "\"; a leading separator shows as a root
// component "/".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && is_separator(path.front())) parts.emplace_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// "C:" or a drive-relative "C:name".
bool has_drive(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

bool has_parent_component(std::string_view path) {
  auto parts = components(path);
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// `path` lies below (or at) `root`, both canonical, compared component by
// component; the part below the root, or none.
std::optional<std::filesystem::path> below_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end != root.end()) return std::nullopt;
  std::filesystem::path rest;
  for (auto it = path_at; it != path.end(); ++it) {
    if (!it->empty()) rest /= *it;
  }
  return rest;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// "." and the extension of the final component, or nothing.
std::string extension_of(std::string_view name) {
  if (name == "..") return "";
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return "." + std::string(name.substr(dot + 1));
}

}  // namespace

Result<std::string> RuntimeBundle::relative_destination(std::string_view path) {
  std::string joined;
  for (std::string_view part : components(path)) {
    if (part == ".") continue;
    if (part == "/" || part == ".." || (joined.empty() && has_drive(part))) {
      return bundle_error(Kind::LocalDestinationOutsideRuntime,
                          "local runtime provider destination traverses outside the runtime");
    }
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  if (joined.empty()) return bundle_error(Kind::EmptyDestination, "local runtime provider destination is empty");
  return joined;
}

Result<std::filesystem::path> RuntimeBundle::resolve_below_root(const std::filesystem::path& root,
                                                                std::string_view path) {
  std::filesystem::path given(path);
  std::filesystem::path candidate = given.is_absolute() ? given : root / given;
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(candidate, error);
  if (error) {
    return Error::from_os(error.value(), error.message())
        .context("local runtime provider is unavailable: " + debug_quoted(detail::path_text(candidate)))
        .with(RuntimeBundleError{Kind::LocalProviderUnavailable});
  }
  if (!below_root(root, canonical)) {
    return detail::path_error(Kind::LocalProviderOutsideRoot,
                              "local runtime provider is outside the config root: ", canonical);
  }
  return canonical;
}

Result<std::string> RuntimeBundle::remote_destination(const std::filesystem::path& root, std::string_view path) {
  if (has_parent_component(path)) {
    return bundle_error(Kind::DestinationOutsideRuntime, "runtime provider destination traverses outside the runtime");
  }
  std::filesystem::path given(path);
  if (!given.is_absolute()) return relative_destination(path);
  std::vector<std::filesystem::path> missing;
  std::filesystem::path current = given;
  std::error_code error;
  while (!std::filesystem::exists(std::filesystem::symlink_status(current, error)) || error) {
    if (!current.has_filename() || !current.has_parent_path() || current.parent_path() == current) {
      return detail::path_error(Kind::MissingAncestor, "runtime provider path has no existing ancestor: ", given);
    }
    missing.push_back(current.filename());
    current = current.parent_path();
  }
  std::filesystem::path anchored = std::filesystem::canonical(current, error);
  if (error) return detail::io_error(error);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) anchored /= *it;
  std::optional<std::filesystem::path> rest = below_root(root, anchored);
  if (!rest) {
    return detail::path_error(Kind::ProviderOutsideRoot,
                              "runtime provider path is outside the config root: ", anchored);
  }
  return relative_destination(detail::path_text(*rest));
}

std::string RuntimeBundle::unique_asset_name(std::string_view base, std::string_view source, Claimed& claimed) {
  std::string bytes(base);
  bytes.push_back('\0');
  bytes += source;
  std::string digest = sha256_hex(bytes);
  std::size_t cut = base.find_last_of("/\\");
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : base.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? base : base.substr(cut + 1);
  std::string ext = extension_of(name);
  std::string prefix(dir);
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
  for (std::size_t n = 0;; ++n) {
    std::string suffix = n == 0 ? "" : "-" + std::to_string(n);
    std::string candidate = prefix + "tnw-" + digest + suffix + ext;
    if (claimed.insert(candidate).second) return candidate;
  }
}

}  // namespace runtime_bundle
