#include <memory>
#include <new>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "logging/log.hpp"
#include "platform/wininet.hpp"
#include "sysproxy/error.hpp"
#include "sysproxy/sysproxy.hpp"

namespace sysproxy {
namespace {

constexpr std::string_view kLogModule = "sysproxy::windows";
constexpr std::string_view kTarget = "sysproxy::windows";

using platform::wininet::PerConnOption;
using platform::wininet::PerConnOptionList;
using platform::wininet::PerConnOptionValue;

// Decodes a NUL-terminated UTF-16 field; bad sequences become U+FFFD.
std::string from_utf16(const char16_t* units, std::size_t capacity) {
  std::string out;
  auto put = [&out](char32_t point) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  };
  std::size_t length = 0;
  while (length < capacity && units[length] != 0) ++length;
  for (std::size_t i = 0; i < length; ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      put(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      put(0xFFFD);
    } else {
      put(unit);
    }
  }
  return out;
}

struct Write {
  std::vector<PerConnOptionValue> options;
  std::string_view ras_text;
};

// An IPv6 host goes in brackets, which the reader strips again, so the guard
// reads back what it wrote.
std::string server_text(const Sysproxy& proxy) {
  if (proxy.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", proxy.host, proxy.port);
  return fmt::format("{}:{}", proxy.host, proxy.port);
}

Write manual_write(const Sysproxy& proxy) {
  return {{{PerConnOption::Flags, platform::wininet::kProxyTypeDirect | platform::wininet::kProxyTypeProxy, {}},
           {PerConnOption::ProxyServer, 0, server_text(proxy)},
           {PerConnOption::ProxyBypass, 0, proxy.bypass}},
          "set RAS[{}] global proxy success"};
}

Write pac_write(const Autoproxy& proxy) {
  return {{{PerConnOption::Flags,
            platform::wininet::kProxyTypeDirect | platform::wininet::kProxyTypeAutoProxyUrl |
                platform::wininet::kProxyTypeAutoDetect,
            {}},
           {PerConnOption::AutoConfigUrl, 0, proxy.url}},
          "set RAS[{}] auto proxy success"};
}

Write direct_write() {
  return {{{PerConnOption::Flags, platform::wininet::kProxyTypeDirect, {}}}, "unset RAS[{}] proxy success"};
}

Status run_write(const Write& write) {
  PerConnOptionList list;
  list.options = write.options;
  if (Status lan = platform::wininet::set_per_connection_options(list); !lan.ok())
    return system_call_error(lan.error());
  QN_TRY(std::vector<std::string> names, windows::ras_connection_names());
  for (const std::string& name : names) {
    list.connection = name;
    if (Status ras = platform::wininet::set_per_connection_options(list); !ras.ok())
      return system_call_error(ras.error());
    QN_LOG_TARGET(logging::Level::Debug, kTarget, fmt::runtime(write.ras_text), name);
  }
  for (std::uint32_t option : {platform::wininet::kOptionProxySettingsChanged, platform::wininet::kOptionRefresh}) {
    if (Status sent = platform::wininet::set_option(option); !sent.ok()) return system_call_error(sent.error());
  }
  return Status{};
}

}  // namespace

Status Sysproxy::apply() const { return run_write(enable ? manual_write(*this) : direct_write()); }

Status Autoproxy::apply() const { return run_write(enable ? pac_write(*this) : direct_write()); }

namespace windows {

Status reset_to_direct() { return run_write(direct_write()); }

Result<std::vector<std::string>> ras_connection_names() {
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "start get RAS connections...");
  std::uint32_t bytes = 0;
  std::uint32_t count = 0;
  std::uint32_t code = platform::ras::enum_entries(nullptr, bytes, count);
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "get allocate buffer size result code: {}", code);
  if (code != platform::ras::kErrorBufferTooSmall) {
    if (count > 0) {
      QN_LOG_TARGET(logging::Level::Error, kTarget, "The operation failed to acquire the buffer size");
    } else {
      QN_LOG_TARGET(logging::Level::Debug, kTarget, "There were no RAS entry names found");
    }
    return std::vector<std::string>{};
  }
  const std::size_t records = (bytes + sizeof(platform::ras::RasEntryName) - 1) / sizeof(platform::ras::RasEntryName);
  std::unique_ptr<platform::ras::RasEntryName[]> buffer(new (std::nothrow) platform::ras::RasEntryName[records]());
  if (!buffer) {
    QN_LOG_TARGET(logging::Level::Error, kTarget, "HeapAlloc failed!");
    return std::vector<std::string>{};
  }
  buffer[0].size = sizeof(platform::ras::RasEntryName);
  code = platform::ras::enum_entries(buffer.get(), bytes, count);
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "get RAS entries result code: {}", code);
  std::vector<std::string> names;
  if (code == 0 && count > 0) {
    for (std::uint32_t i = 0; i < count && i < records; ++i) {
      names.push_back(from_utf16(buffer[i].entry_name, platform::ras::kEntryNameUnits));
    }
    std::vector<std::string> quoted;
    for (const std::string& name : names) quoted.push_back(fmt::format("\"{}\"", name));
    QN_LOG_TARGET(logging::Level::Debug, kTarget, "找到 {} 个拨号连接/VPN, [{}]", names.size(),
                  fmt::join(quoted, ", "));
  }
  return names;
}

}  // namespace windows
}  // namespace sysproxy
