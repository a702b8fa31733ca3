// test_delay: the measured delay in milliseconds; every failure answers
// 10000 after an error log line.
#include <cstdint>

#include "cmd/bodies.hpp"
#include "feat/clash/test_delay.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"

namespace cmd {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::clash";

runtime::Task<ipc::Answer> test_delay(const ipc::CallArgs& args) {
  Result<std::string> url = args.value<std::string>("url");
  if (!url.ok()) co_return ipc::reject_with(url.error().message());
  Result<std::uint32_t> delay = co_await clash::test_delay(std::move(url).value());
  if (!delay.ok()) {
    QN_LOG_ERROR(logging::LogCategory::Cmd, "get clash delay failed: {}", delay.error());
    co_return ipc::resolve_with(clash::kUnreachableDelay);
  }
  co_return ipc::resolve_with(*delay);
}

}  // namespace

void add_test_delay(BodyMap& bodies) {
  bodies.emplace(
      "test_delay",
      ipc::CommandBody{
          ipc::TaskBody(&test_delay), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{ipc::text_of(r)}, ipc::result_or_text(r, declare::shape_of<std::uint32_t>(r))};
          }});
}

}  // namespace cmd
