#include "sysproxy/internet_settings.hpp"

#include <fmt/format.h>

#include "platform/system_error.hpp"

namespace sysproxy::windows {
namespace {

using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::ValueType;

constexpr int kErrorFileNotFound = 2;
constexpr int kErrorInvalidData = 13;

bool is_not_found(const Error& error) {
  const auto* system = error.find<platform::SystemError>();
  return system != nullptr && system->code == kErrorFileNotFound;
}

Error wrong_kind(std::string_view name) {
  return Error(fmt::format("The data is invalid. (os error {})", kErrorInvalidData))
      .with(platform::SystemError{kErrorInvalidData})
      .context(fmt::format("registry value {} has an unexpected kind", name));
}

Result<Root> settings_root() {
  auto policy = Key::open(Root::LocalMachine, kPolicyKey, Access::Query);
  if (!policy.ok()) {
    if (is_not_found(policy.error())) return Root::CurrentUser;
    return std::move(policy).error();
  }
  auto per_user = read_number(*policy, "ProxySettingsPerUser");
  if (!per_user.ok()) {
    if (is_not_found(per_user.error())) return Root::CurrentUser;
    return std::move(per_user).error();
  }
  return *per_user == 0 ? Root::LocalMachine : Root::CurrentUser;
}

}  // namespace

Result<Key> open_internet_settings() {
  QN_TRY(Root root, settings_root());
  return Key::open(root, kSettingsKey, Access::Query);
}

Result<std::uint32_t> read_number(const Key& key, std::string_view name) {
  QN_TRY(platform::registry::Value value, key.get_value(name));
  if (value.type != ValueType::Dword) return wrong_kind(name);
  return static_cast<std::uint32_t>(value.number);
}

Result<std::string> read_text(const Key& key, std::string_view name) {
  QN_TRY(platform::registry::Value value, key.get_value(name));
  switch (value.type) {
    case ValueType::Sz:
    case ValueType::ExpandSz:
      return value.text;
    case ValueType::MultiSz:
      return fmt::format("{}", fmt::join(value.texts, "\n"));
    default:
      return wrong_kind(name);
  }
}

}  // namespace sysproxy::windows
