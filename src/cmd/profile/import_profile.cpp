// import_profile: one subscription download by the route of the given
// options, the new remote profile and its companions added to the list and
// saved. The running core is not touched.
#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/import_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "cmd/profile/timer_refresh.hpp"
#include "config/profiles/prfitem.hpp"
#include "config/profiles/store.hpp"
#include "core/notify/handle.hpp"
#include "feat/subscription/download.hpp"
#include "logging/log.hpp"
#include "ipc/builtin_types.hpp"
#include "utils/mask_url.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::profile";
constexpr std::string_view kCode = "PROFILE_IMPORT_FAILED";
using logging::LogCategory;

PrfItem import_input(std::string url, std::optional<PrfOption> option) {
  PrfItem input;
  input.itype = prf_type::kRemote;
  input.url = TriStr(std::move(url));
  input.option = std::move(option);
  return input;
}

ipc::Answer save_failure(std::string_view step, const Error& error) {
  QN_LOG_ERROR(LogCategory::Cmd, "[导入订阅] {}: {:#}", step, error);
  return ipc::reject_with(CommandFailure::coded_general_error(kCode, error));
}

runtime::Task<ipc::Answer> import_profile(const ipc::CallArgs& args) {
  brookwend::Span span("import_profile", kLogModule, logging::Level::Info);
  Result<std::string> url = args.value<std::string>("url");
  if (!url.ok()) co_return ipc::reject_with(url.error().message());
  Result<std::optional<PrfOption>> option = args.optional<PrfOption>("option");
  if (!option.ok()) co_return ipc::reject_with(option.error().message());

  PrfItem input = import_input(*url, std::move(*option));
  prfitem::SubscriptionDownload download = &subscription::from_url;
  Result<PrfItem> created = co_await PrfItem::from_create(std::move(input), std::nullopt, std::move(download));
  if (!created.ok()) {
    QN_LOG_ERROR(LogCategory::Cmd, "[导入订阅] 下载失败: {}",
                 help::mask_urls_in_text(fmt::format("{:#}", created.error())));
    co_return ipc::reject_with(
        CommandFailure::coded_string(kCode, help::mask_urls_in_text(import_failure_detail(created.error()))));
  }
  PrfItem item = std::move(created).value();
  if (Status added = co_await profiles::append_item_locked(item); !added.ok()) {
    co_return save_failure("保存配置失败", added.error());
  }
  if (Status saved = co_await profiles::save_file_locked(); !saved.ok()) {
    co_return save_failure("保存配置文件失败", saved.error());
  }
  co_await refresh_timer();
  handle::Handle::global().emit_event(handle::ProfileChanged{item.uid->str()});
  co_return ipc::resolve_null();
}

}  // namespace

void add_import_profile(BodyMap& bodies) {
  bodies.emplace("import_profile",
                 ipc::CommandBody{ipc::TaskBody(&import_profile), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{
                                        {ipc::text_of(r), declare::shape_of<std::optional<PrfOption>>(r)},
                                        null_or_failure(r)};
                                  }});
}

}  // namespace cmd::profile
