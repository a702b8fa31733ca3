#include "core/service/notice_slots.hpp"

#include <utility>

namespace service {

ServiceNotices& ServiceNotices::global() {
  static ServiceNotices notices;
  return notices;
}

void ServiceNotices::store_owner_notice(std::string text) {
  std::lock_guard guard(owner_lock_);
  owner_notice_ = std::move(text);
}

std::optional<std::string> ServiceNotices::take_owner_notice() {
  std::lock_guard guard(owner_lock_);
  return std::exchange(owner_notice_, std::nullopt);
}

bool take_service_repair_notice() { return ServiceNotices::global().take_repair_notice(); }
std::optional<std::string> take_service_owner_notice() { return ServiceNotices::global().take_owner_notice(); }

}  // namespace service
