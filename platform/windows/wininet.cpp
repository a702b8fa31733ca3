#include "platform/wininet.hpp"

#include <windows.h>

#include <ras.h>
#include <raserror.h>
#include <wininet.h>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace platform::wininet {
namespace {

Error call_failed(std::string_view call, std::uint32_t code) {
  return Error(fmt::format("{} failed (os error {})", call, code)).with(SystemError{code});
}

}  // namespace

Status set_per_connection_options(const PerConnOptionList& list) {
  std::vector<std::wstring> texts;
  texts.reserve(list.options.size());
  std::vector<INTERNET_PER_CONN_OPTIONW> options(list.options.size());
  for (std::size_t i = 0; i < list.options.size(); ++i) {
    const PerConnOptionValue& value = list.options[i];
    options[i].dwOption = static_cast<DWORD>(value.option);
    if (value.option == PerConnOption::Flags) {
      options[i].Value.dwValue = value.number;
    } else {
      texts.push_back(windows_impl::wide(value.text));
      options[i].Value.pszValue = texts.back().data();
    }
  }
  std::wstring connection = list.connection ? windows_impl::wide(*list.connection) : std::wstring();
  INTERNET_PER_CONN_OPTION_LISTW native{};
  native.dwSize = list.size;
  native.pszConnection = list.connection ? connection.data() : nullptr;
  native.dwOptionCount = static_cast<DWORD>(options.size());
  native.dwOptionError = list.option_error;
  native.pOptions = options.data();
  if (!::InternetSetOptionW(nullptr, kOptionPerConnectionOption, &native, sizeof(native))) {
    return call_failed("InternetSetOptionW", ::GetLastError());
  }
  return Status{};
}

Status set_option(std::uint32_t option) {
  if (!::InternetSetOptionW(nullptr, option, nullptr, 0)) return call_failed("InternetSetOptionW", ::GetLastError());
  return Status{};
}

}  // namespace platform::wininet

namespace platform::ras {

static_assert(sizeof(RASENTRYNAMEW) == sizeof(RasEntryName));
static_assert(offsetof(RASENTRYNAMEW, szEntryName) == offsetof(RasEntryName, entry_name));
static_assert(offsetof(RASENTRYNAMEW, dwFlags) == offsetof(RasEntryName, flags));

std::uint32_t enum_entries(RasEntryName* entries, std::uint32_t& bytes, std::uint32_t& count) {
  DWORD size = bytes;
  DWORD found = count;
  DWORD code = ::RasEnumEntriesW(nullptr, nullptr, reinterpret_cast<RASENTRYNAMEW*>(entries), &size, &found);
  bytes = size;
  count = found;
  return code;
}

}  // namespace platform::ras
