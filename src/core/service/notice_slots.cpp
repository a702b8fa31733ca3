#include "core/service/notice_slots.hpp"

#include <utility>

#include "core/service/fallback_notice.hpp"
#include "core/service/owner_session.hpp"
#include "core/service/service_slots.hpp"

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

void reset_service_slots() {
  clear_owner_session();
  clear_fallback_notice();
  ServiceNotices::global().set_repair_required(false);
  (void)ServiceNotices::global().take_owner_notice();
}

}  // namespace service
