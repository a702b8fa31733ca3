#include "platform/task_scheduler.hpp"

#include <system_error>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "platform/linux/store_file.hpp"

namespace platform::task_scheduler {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDenyMarker = "registration-denied";

Error hresult(std::uint32_t code, std::string message) {
  return Error(fmt::format("{} (HRESULT 0x{:08X})", message, code)).with(HResult{code});
}

// Task names may hold characters a file name may not.
std::string file_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '%') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out + ".xml";
}

Result<std::string> principal_user_id(std::string_view xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) {
    return hresult(kEInvalidXml, "the task definition is not well-formed XML");
  }
  auto user = doc.select_node(
      "/*[local-name()='Task']/*[local-name()='Principals']/*[local-name()='Principal']/"
      "*[local-name()='UserId']");
  if (!user) return hresult(kEInvalidXml, "the task definition names no principal");
  return std::string(user.node().text().get());
}

}  // namespace

Result<RootFolder> RootFolder::open() {
  auto dir = linux_impl::store_dir("tasks");
  if (!dir.ok()) return std::move(dir).error().context("failed to open the task store");
  return RootFolder(dir->string());
}

Result<RegisteredTask> RootFolder::get_task(std::string_view name) const {
  QN_TRY(auto xml, linux_impl::read_store_file(fs::path(store_) / file_name(name)));
  if (!xml) return hresult(kEFileNotFound, fmt::format("no task named {}", name));
  QN_TRY(std::string user, principal_user_id(*xml));
  return RegisteredTask{std::move(*xml), std::move(user)};
}

Status RootFolder::register_task(std::string_view name, std::string_view xml, Creation creation) {
  std::error_code ec;
  if (fs::exists(fs::path(store_) / kDenyMarker, ec)) {
    return hresult(kEAccessDenied, fmt::format("registration of {} was denied", name));
  }
  QN_CHECK(principal_user_id(xml));
  fs::path path = fs::path(store_) / file_name(name);
  QN_TRY(auto lock, linux_impl::StoreLock::take(path));
  bool exists = fs::exists(path, ec);
  if (creation == Creation::Create && exists) return hresult(kEAlreadyExists, fmt::format("{} exists", name));
  if (creation == Creation::Update && !exists) return hresult(kEFileNotFound, fmt::format("no task named {}", name));
  return linux_impl::replace_store_file(path, xml);
}

Status RootFolder::delete_task(std::string_view name) {
  fs::path path = fs::path(store_) / file_name(name);
  QN_TRY(auto lock, linux_impl::StoreLock::take(path));
  std::error_code ec;
  if (!fs::remove(path, ec)) {
    if (ec) return hresult(0x80070000u | static_cast<std::uint32_t>(ec.value()), "failed to delete the task file");
    return hresult(kEFileNotFound, fmt::format("no task named {}", name));
  }
  return {};
}

}  // namespace platform::task_scheduler
