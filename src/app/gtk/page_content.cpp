/*
 * Answers requests on the application's scheme from two sources: cached icons for paths under the
 * icon prefix, packed assets for the rest. HTML documents carry the current policy, which
 * set_controller_sources can replace between requests; the lock covers just that string.
 */
#include "app/gtk/page_content.hpp"

#include "app/context/asset_serving.hpp"
#include "app/context/content_security.hpp"
#include "app/context/icon_serving.hpp"
#include "logging/log.hpp"

namespace app::gtk {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::assets";

platform::SchemeReply not_found() { return {404, "text/plain", "not found", {}}; }

std::string policy_with(const app_context::EmbeddedAssets& assets, std::vector<std::string> sources) {
  // The app origin heads the list even when `sources` is empty, as it is at construction.
  sources.insert(sources.begin(), app_origin());
  return app_context::content_security_policy(assets, sources);
}

}  // namespace

std::string app_origin() { return std::string(kAppScheme) + "://localhost"; }

// `assets` is kept by reference and must outlive this object.
PageContent::PageContent(const app_context::EmbeddedAssets& assets)
    : assets_(assets), policy_(policy_with(assets, {})) {}

void PageContent::set_controller_sources(std::vector<std::string> sources) {
  // Built before the lock is taken, so a request being served waits for no more than the move.
  std::string policy = policy_with(assets_, std::move(sources));
  std::lock_guard guard(lock_);
  policy_ = std::move(policy);
}

platform::SchemeReply PageContent::serve(std::string_view path) const {
  if (path.starts_with(app_context::kIconsPrefix)) {
    auto icon = app_context::serve_icon(path.substr(app_context::kIconsPrefix.size()));
    if (!icon) return not_found();
    platform::SchemeReply reply{200, std::string(icon->content_type), std::move(icon->body), {}};
    for (const auto& [name, value] : app_context::kIconHeaders) reply.headers.emplace_back(name, value);
    return reply;
  }
  auto asset = app_context::serve_asset(assets_, path);
  if (!asset) {
    QN_LOG_WARN(LogCategory::Frontend, "{}", asset.error());
    return not_found();
  }
  platform::SchemeReply reply{200, std::string(asset->content_type), std::move(asset->body), {}};
  // Compared exactly, so documents must keep the plain type, without a charset suffix, for the
  // policy to go out with them.
  if (asset->content_type == "text/html") {
    std::lock_guard guard(lock_);
    reply.headers.emplace_back("Content-Security-Policy", policy_);
  }
  return reply;
}

}  // namespace app::gtk
