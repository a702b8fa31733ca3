#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"

// WinINet's per-connection proxy options, written with InternetSetOptionW and
// no internet handle. A failed call carries the thread's last error as
// platform::SystemError (0 when the system left none). Here each connection's
// options live in a file under the platform root ("wininet"); a write to the
// LAN connection also updates Internet Settings in the registry, as WinINet
// does. Every call is appended to the call log, and the fault hook (the file
// wininet/faults: lines "N CODE", or "N+ CODE" for the Nth call and every
// later one) fails chosen calls, counted from 1 in the call log.
namespace platform::wininet {

inline constexpr std::uint32_t kOptionRefresh = 37;
inline constexpr std::uint32_t kOptionPerConnectionOption = 75;
inline constexpr std::uint32_t kOptionProxySettingsChanged = 95;

// INTERNET_PER_CONN_* option numbers.
enum class PerConnOption : std::uint32_t { Flags = 1, ProxyServer = 2, ProxyBypass = 3, AutoConfigUrl = 4 };

// PROXY_TYPE_* flags, added together in the Flags option.
inline constexpr std::uint32_t kProxyTypeDirect = 1;
inline constexpr std::uint32_t kProxyTypeProxy = 2;
inline constexpr std::uint32_t kProxyTypeAutoProxyUrl = 4;
inline constexpr std::uint32_t kProxyTypeAutoDetect = 8;

struct PerConnOptionValue {
  PerConnOption option = PerConnOption::Flags;
  std::uint32_t number = 0;  // Flags
  std::string text;          // the three text options
};

// INTERNET_PER_CONN_OPTION_LIST: no connection name means the LAN connection,
// otherwise the RAS entry of that name.
struct PerConnOptionList {
  std::uint32_t size = 32;
  std::optional<std::string> connection;
  std::vector<PerConnOptionValue> options;
  std::uint32_t option_error = 0;
};

// InternetSetOptionW(NULL, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, 32).
Status set_per_connection_options(const PerConnOptionList& list);

// InternetSetOptionW(NULL, option, NULL, 0): the notifications
// INTERNET_OPTION_PROXY_SETTINGS_CHANGED and INTERNET_OPTION_REFRESH.
Status set_option(std::uint32_t option);

}  // namespace platform::wininet

// The RAS client's phone book. Here its entries are the lines of the file
// ras/phonebook under the platform root; the calls go to the same call log
// and fault hook as WinINet's.
namespace platform::ras {

inline constexpr std::uint32_t kErrorBufferTooSmall = 603;
inline constexpr std::size_t kEntryNameUnits = 257;

// RASENTRYNAMEW as 64-bit Windows lays it out.
struct RasEntryName {
  std::uint32_t size = 0;
  char16_t entry_name[kEntryNameUnits] = {};
  std::uint32_t flags = 0;
  char16_t phonebook_path[261] = {};
};
static_assert(sizeof(RasEntryName) == 1048);

// RasEnumEntriesW(NULL, NULL, entries, &bytes, &count) on the default phone
// book: 0 with the entries filled in, ERROR_BUFFER_TOO_SMALL with the bytes
// needed, or another RAS or Win32 code. With no entries the size query
// answers 0.
std::uint32_t enum_entries(RasEntryName* entries, std::uint32_t& bytes, std::uint32_t& count);

}  // namespace platform::ras
