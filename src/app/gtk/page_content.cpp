#include "app/gtk/page_content.hpp"

#include <array>
#include <fstream>
#include <iterator>

#include "app/context/asset_serving.hpp"
#include "app/context/content_security.hpp"
#include "logging/log.hpp"
#include "text/percent.hpp"
#include "utils/dirs.hpp"

namespace app::gtk {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::assets";
constexpr std::string_view kIconsPrefix = "/icons/";

platform::gtk::SchemeReply not_found() { return {404, "text/plain", "not found", {}}; }

// A file name and nothing else: no folder, no way up, no control character.
bool plain_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string_view image_type(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
  }};
  for (const auto& [extension, type] : kTypes)
    if (name.ends_with(extension)) return type;
  return "application/octet-stream";
}

std::string policy_with(const app_context::EmbeddedAssets& assets, std::vector<std::string> sources) {
  sources.insert(sources.begin(), app_origin());
  return app_context::content_security_policy(assets, sources);
}

}  // namespace

std::string app_origin() { return std::string(kAppScheme) + "://localhost"; }

PageContent::PageContent(const app_context::EmbeddedAssets& assets)
    : assets_(assets), policy_(policy_with(assets, {})) {}

void PageContent::set_controller_sources(std::vector<std::string> sources) {
  std::string policy = policy_with(assets_, std::move(sources));
  std::lock_guard guard(lock_);
  policy_ = std::move(policy);
}

platform::gtk::SchemeReply PageContent::serve(std::string_view path) const {
  if (path.starts_with(kIconsPrefix)) return serve_icon(path.substr(kIconsPrefix.size()));
  auto asset = app_context::serve_asset(assets_, path);
  if (!asset) {
    QN_LOG_WARN(LogCategory::Frontend, "{}", asset.error());
    return not_found();
  }
  platform::gtk::SchemeReply reply{200, std::string(asset->content_type), std::move(asset->body), {}};
  if (asset->content_type == "text/html") {
    std::lock_guard guard(lock_);
    reply.headers.emplace_back("Content-Security-Policy", policy_);
  }
  return reply;
}

platform::gtk::SchemeReply PageContent::serve_icon(std::string_view encoded_name) const {
  std::string name = text::percent_decode(encoded_name);
  if (!plain_name(name)) return not_found();
  auto folder = dirs::icons_dir();
  if (!folder) return not_found();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*folder / name, ec)) return not_found();
  std::ifstream file(*folder / name, std::ios::binary);
  if (!file) return not_found();
  std::string body(std::istreambuf_iterator<char>(file), {});
  return {200, std::string(image_type(name)), std::move(body), {}};
}

}  // namespace app::gtk
