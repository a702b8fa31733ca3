#include "core/service/link/staging.hpp"

#include <fmt/format.h>

#include "core/service/link/service_runtime.hpp"
#include "core/service/owner_session.hpp"
#include "brookwend/span.hpp"
#include "logging/log.hpp"
#include "runtime/timeout.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"

namespace service {
namespace {

using logging::LogCategory;
using manager::StageAttempt;
using tarnwell_service_ipc::StageRejection;
using tarnwell_service_ipc::StageRuntimeOutcome;
constexpr std::string_view kLogModule = "app_lib::core::manager::config";

std::string debug_form(const StageRejection& reason) {
  switch (reason.kind) {
    case StageRejection::Kind::CoreNotRunning:
      return "CoreNotRunning";
    case StageRejection::Kind::CorePathChanged:
      return "CorePathChanged";
    case StageRejection::Kind::RuntimeUnwritable:
      return fmt::format("RuntimeUnwritable {{ detail: \"{}\" }}", reason.detail);
    case StageRejection::Kind::CoreRestarted:
      break;
  }
  return "CoreRestarted";
}

runtime::Task<Result<StageAttempt>> ask_once(std::filesystem::path runtime_file) {
  QN_CO_TRY(auto session, owner_session());
  QN_CO_TRY(auto credentials, dirs::app_home_dir_canonical());
  QN_CO_TRY(auto bundle, co_await build_service_runtime(std::move(runtime_file)));
  auto reply =
      co_await tarnwell_service_ipc::client::clash_stage_runtime(std::move(credentials), *session, std::move(bundle));
  if (!reply.ok()) co_return std::move(reply).error().context("无法连接到Tarnwell Service");
  if (reply->code == 1003 || reply->code == 1004) {
    co_return StageAttempt{StageAttempt::Kind::RefusedKeepCore, std::move(reply->message)};
  }
  if (reply->code != 0) co_return StageAttempt{StageAttempt::Kind::RefusedReplaceCore, std::move(reply->message)};
  if (!reply->data) co_return Error("Tarnwell Service 未返回运行时暂存结果");
  if (reply->data->kind == StageRuntimeOutcome::Kind::Staged) {
    co_return StageAttempt{StageAttempt::Kind::Staged, reply->data->config_path};
  }
  co_return StageAttempt{StageAttempt::Kind::RestartRequired, debug_form(reply->data->reason)};
}

runtime::Task<StageAttempt> ask(std::filesystem::path runtime_file) {
  auto attempt = co_await ask_once(std::move(runtime_file));
  if (attempt.ok()) co_return std::move(*attempt);
  co_return StageAttempt{StageAttempt::Kind::Unanswered, attempt.error().chain()};
}

}  // namespace

runtime::Task<StageAttempt> stage_with_confirmation(std::filesystem::path runtime_file,
                                                    std::chrono::milliseconds confirm_within) {
  brookwend::Span span("stage_with_confirmation", kLogModule, logging::Level::Debug);
  StageAttempt first = co_await ask(runtime_file);
  if (first.kind != StageAttempt::Kind::Unanswered) co_return first;
  QN_LOG_WARN(LogCategory::Core, "Staging did not answer ({}); asking once more before replacing the core", first.text);
  auto second = co_await runtime::timeout(confirm_within, ask(std::move(runtime_file)));
  if (!second.ok()) {
    co_return StageAttempt{StageAttempt::Kind::Unanswered,
                           fmt::format("{}; the second ask did not answer either", first.text)};
  }
  if (second->kind == StageAttempt::Kind::Unanswered) {
    co_return StageAttempt{StageAttempt::Kind::Unanswered,
                           fmt::format("{}; asked again: {}", first.text, second->text)};
  }
  co_return std::move(*second);
}

}  // namespace service
