#include "platform/task_scheduler.hpp"

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

#include <functional>

#include <fmt/format.h>

#include "platform/windows/com.hpp"
#include "platform/windows/wide.hpp"

namespace platform::task_scheduler {
namespace {

using windows_impl::ComPtr;
using windows_impl::ComScope;

Error hresult(HRESULT code, std::string message) {
  auto value = static_cast<std::uint32_t>(code);
  return Error(fmt::format("{} (HRESULT 0x{:08X})", message, value)).with(HResult{value});
}

class Bstr {
 public:
  explicit Bstr(std::string_view text) : value_(::SysAllocString(windows_impl::wide(text).c_str())) {}
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(value_); }
  BSTR get() const { return value_; }
  BSTR* out() { return &value_; }
  std::string text() const { return value_ == nullptr ? std::string() : windows_impl::narrow(value_); }

 private:
  BSTR value_ = nullptr;
};

// The root folder "\" of the local Task Scheduler, as the current user.
Status with_root_folder(const std::function<Status(ITaskFolder&)>& use) {
  ComScope com;
  if (!com.usable()) return hresult(com.result(), "failed to start COM");
  ComPtr<ITaskService> service;
  HRESULT result = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                      reinterpret_cast<void**>(service.out()));
  if (FAILED(result)) return hresult(result, "failed to create the Task Scheduler");
  VARIANT none;
  ::VariantInit(&none);
  result = service->Connect(none, none, none, none);
  if (FAILED(result)) return hresult(result, "failed to connect to the Task Scheduler");
  ComPtr<ITaskFolder> folder;
  Bstr root("\\");
  result = service->GetFolder(root.get(), folder.out());
  if (FAILED(result)) return hresult(result, "failed to open the Task Scheduler's root folder");
  return use(*folder.get());
}

}  // namespace

Result<RootFolder> RootFolder::open() {
  QN_CHECK(with_root_folder([](ITaskFolder&) { return Status{}; }));
  return RootFolder("\\");
}

Result<RegisteredTask> RootFolder::get_task(std::string_view name) const {
  RegisteredTask found;
  QN_CHECK(with_root_folder([&](ITaskFolder& folder) -> Status {
    ComPtr<IRegisteredTask> task;
    Bstr task_name(name);
    HRESULT result = folder.GetTask(task_name.get(), task.out());
    if (FAILED(result)) return hresult(result, fmt::format("no task named {}", name));
    Bstr xml;
    result = task->get_Xml(xml.out());
    if (FAILED(result)) return hresult(result, fmt::format("failed to read the definition of {}", name));
    found.xml = xml.text();
    ComPtr<ITaskDefinition> definition;
    result = task->get_Definition(definition.out());
    if (FAILED(result)) return hresult(result, fmt::format("failed to read the definition of {}", name));
    ComPtr<IPrincipal> principal;
    result = definition->get_Principal(principal.out());
    if (FAILED(result)) return hresult(result, fmt::format("failed to read the principal of {}", name));
    Bstr user;
    result = principal->get_UserId(user.out());
    if (FAILED(result)) return hresult(result, fmt::format("failed to read the principal of {}", name));
    found.principal_user_id = user.text();
    return {};
  }));
  return found;
}

Status RootFolder::register_task(std::string_view name, std::string_view xml, Creation creation) {
  return with_root_folder([&](ITaskFolder& folder) -> Status {
    Bstr task_name(name);
    Bstr definition(xml);
    VARIANT none;
    ::VariantInit(&none);
    VARIANT no_sddl;
    ::VariantInit(&no_sddl);
    no_sddl.vt = VT_BSTR;
    no_sddl.bstrVal = nullptr;
    ComPtr<IRegisteredTask> registered;
    HRESULT result = folder.RegisterTask(task_name.get(), definition.get(), static_cast<LONG>(creation), none, none,
                                         TASK_LOGON_INTERACTIVE_TOKEN, no_sddl, registered.out());
    if (FAILED(result)) return hresult(result, fmt::format("failed to register the task {}", name));
    return {};
  });
}

Status RootFolder::delete_task(std::string_view name) {
  return with_root_folder([&](ITaskFolder& folder) -> Status {
    Bstr task_name(name);
    HRESULT result = folder.DeleteTask(task_name.get(), 0);
    if (FAILED(result)) return hresult(result, fmt::format("failed to delete the task {}", name));
    return {};
  });
}

}  // namespace platform::task_scheduler
