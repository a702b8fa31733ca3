/*
 * Answers the WinINet option calls and the RAS entry listing on Linux from files in the store and
 * from the registry. Each public call is first logged with a running number, and the fault list
 * may give that number an error code, which ends the call before it changes anything. Otherwise
 * proxy options are merged into one JSON file per connection, and those of the LAN also go to the
 * Internet Settings key. RAS entry names come from a text file and are handed out in the caller's
 * fixed-size records.
 */
#include "platform/wininet.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "platform/linux/store_file.hpp"
#include "platform/registry.hpp"
#include "platform/system_error.hpp"

namespace platform::linux_impl {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kSettingsKey = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)";
constexpr std::string_view kPolicyKey = R"(SOFTWARE\Policies\Microsoft\Windows\CurrentVersion\Internet Settings)";
constexpr std::uint32_t kErrorGenFailure = 31;

// The code goes into the text and also along as a SystemError, so callers can read it back without
// parsing the message.
Error call_failed(std::string_view call, std::uint32_t code) {
  return Error(fmt::format("{} failed (os error {})", call, code)).with(SystemError{code});
}

// One line of the fault list: "3 5" makes the third call fail with code 5, "3+ 5" the third and
// all later ones.
struct Fault {
  std::uint64_t call = 0;
  bool and_later = false;
  std::uint32_t code = 0;
};

// A missing or unreadable list means no faults. Reading stops at the first pair that does not
// parse, and the faults before it still count.
std::vector<Fault> read_faults(const fs::path& dir) {
  std::vector<Fault> faults;
  auto text = linux_impl::read_store_file(dir / "faults");
  if (!text.ok() || !*text) return faults;
  std::istringstream lines(**text);
  std::string when;
  std::uint32_t code = 0;
  while (lines >> when >> code) {
    Fault fault;
    fault.and_later = !when.empty() && when.back() == '+';
    if (fault.and_later) when.pop_back();
    fault.call = std::strtoull(when.c_str(), nullptr, 10);
    fault.code = code;
    faults.push_back(fault);
  }
  return faults;
}

std::uint64_t count_lines(const std::optional<std::string>& text) {
  return text ? static_cast<std::uint64_t>(std::count(text->begin(), text->end(), '\n')) : 0;
}

// Appends the call to the log and answers the code the fault hook gives it
// (0 when none does).
std::uint32_t record_call(const std::string& description) {
  auto dir = linux_impl::store_dir("wininet");
  if (!dir.ok()) return kErrorGenFailure;
  fs::path log = *dir / "calls.log";
  // Held until the function returns, so that counting the lines and appending the new one are a
  // single step among callers that take this lock. Otherwise two calls could get the same number.
  auto lock = linux_impl::StoreLock::take(log);
  if (!lock.ok()) return kErrorGenFailure;
  auto text = linux_impl::read_store_file(log);
  if (!text.ok()) return kErrorGenFailure;
  // The log is the counter: with two lines in it, this is call 3. Calls that were given a fault
  // are logged too and so count as well.
  const std::uint64_t index = count_lines(*text) + 1;
  std::uint32_t code = 0;
  for (const Fault& fault : read_faults(*dir)) {
    // There is no early exit, so when several faults fit, the last one listed wins.
    if (fault.call == index || (fault.and_later && index > fault.call)) code = fault.code;
  }
  std::FILE* file = std::fopen(log.c_str(), "a");
  if (file == nullptr) return kErrorGenFailure;
  std::fputs(fmt::format("{}\t{}\t-> {}\n", index, description, code).c_str(), file);
  std::fclose(file);
  return code;
}

}  // namespace
}  // namespace platform::linux_impl

namespace platform::wininet {
namespace fs = std::filesystem;
namespace json = boost::json;
using linux_impl::call_failed;
using linux_impl::kErrorGenFailure;
using linux_impl::kPolicyKey;
using linux_impl::kSettingsKey;
using linux_impl::record_call;

namespace {

// Hex digits keep characters such as a slash out of the file name and give different connections
// different files: "A/b" becomes "ras-412f62.json".
std::string connection_file_name(const std::optional<std::string>& connection) {
  if (!connection) return "lan.json";
  std::string name = "ras-";
  for (unsigned char c : *connection) name += fmt::format("{:02x}", c);
  return name + ".json";
}

std::string describe(const PerConnOptionList& list) {
  std::string text = fmt::format("InternetSetOptionW\t{}\t{}", kOptionPerConnectionOption,
                                 list.connection ? "RAS:" + *list.connection : std::string("LAN"));
  for (const PerConnOptionValue& value : list.options) {
    switch (value.option) {
      case PerConnOption::Flags:
        text += fmt::format("\tflags={}", value.number);
        break;
      case PerConnOption::ProxyServer:
        text += fmt::format("\tserver={}", value.text);
        break;
      case PerConnOption::ProxyBypass:
        text += fmt::format("\tbypass={}", value.text);
        break;
      case PerConnOption::AutoConfigUrl:
        text += fmt::format("\tpac={}", value.text);
        break;
    }
  }
  return text;
}

// Merges under the lock: options the list does not name keep their stored values. Text that does
// not parse, or is not a JSON object, counts as empty and is replaced by the new options alone.
Status store_options(const PerConnOptionList& list) {
  QN_TRY(fs::path dir, linux_impl::store_dir("wininet/connections"));
  fs::path path = dir / connection_file_name(list.connection);
  QN_TRY(auto lock, linux_impl::StoreLock::take(path));
  QN_TRY(std::optional<std::string> text, linux_impl::read_store_file(path));
  json::object stored;
  if (text) {
    std::error_code ec;
    json::value parsed = json::parse(*text, ec);
    if (!ec && parsed.is_object()) stored = parsed.as_object();
  }
  for (const PerConnOptionValue& value : list.options) {
    switch (value.option) {
      case PerConnOption::Flags:
        stored["flags"] = value.number;
        break;
      case PerConnOption::ProxyServer:
        stored["server"] = value.text;
        break;
      case PerConnOption::ProxyBypass:
        stored["bypass"] = value.text;
        break;
      case PerConnOption::AutoConfigUrl:
        stored["autoconfig_url"] = value.text;
        break;
    }
  }
  return linux_impl::replace_store_file(path, json::serialize(stored));
}

// Only a policy value that is a DWORD of 0 selects the machine's settings. A missing key, a
// missing value or another type falls back to the current user's.
registry::Root settings_root() {
  auto policy = registry::Key::open(registry::Root::LocalMachine, kPolicyKey, registry::Access::Query);
  if (!policy.ok()) return registry::Root::CurrentUser;
  auto value = policy->get_value("ProxySettingsPerUser");
  if (value.ok() && value->type == registry::ValueType::Dword && value->number == 0)
    return registry::Root::LocalMachine;
  return registry::Root::CurrentUser;
}

// What WinINet keeps of a LAN write in Internet Settings: the proxy switch
// from the flags, the texts the write names, the PAC address only while
// automatic configuration is on.
Status update_internet_settings(const PerConnOptionList& list) {
  std::optional<std::uint32_t> flags;
  // Only remembered in the loop, since the flags that decide whether the address is kept may come
  // later in the list.
  const std::string* pac = nullptr;
  QN_TRY(registry::Key key, registry::Key::create(settings_root(), kSettingsKey, registry::Access::QueryAndSet));
  for (const PerConnOptionValue& value : list.options) {
    switch (value.option) {
      case PerConnOption::Flags:
        flags = value.number;
        break;
      case PerConnOption::ProxyServer:
        QN_CHECK(key.set_value("ProxyServer", registry::Value::sz(value.text)));
        break;
      case PerConnOption::ProxyBypass:
        QN_CHECK(key.set_value("ProxyOverride", registry::Value::sz(value.text)));
        break;
      case PerConnOption::AutoConfigUrl:
        pac = &value.text;
        break;
    }
  }
  // Without flags the proxy switch stays as it was, and a PAC address in the list does not reach
  // the registry.
  if (!flags) return Status{};
  QN_CHECK(key.set_value("ProxyEnable", registry::Value::dword((*flags & kProxyTypeProxy) != 0 ? 1 : 0)));
  if ((*flags & kProxyTypeAutoProxyUrl) != 0) {
    std::string url;
    if (pac != nullptr) {
      url = *pac;
    } else if (auto kept = key.get_value("AutoConfigURL"); kept.ok()) {
      url = kept->text;
    }
    return key.set_value("AutoConfigURL", registry::Value::sz(std::move(url)));
  }
  Status removed = key.delete_value("AutoConfigURL");
  // An address that was already absent is the wanted result, not a failure.
  if (!removed.ok() && system_error_code(removed.error()) != kErrorFileNotFound) return removed;
  return Status{};
}

}  // namespace

// The connection's file is written before the registry, so an error from the registry step leaves
// the file changed. A named connection never touches Internet Settings.
Status set_per_connection_options(const PerConnOptionList& list) {
  if (std::uint32_t code = record_call(describe(list)); code != 0) return call_failed("InternetSetOptionW", code);
  Status stored = store_options(list);
  if (stored.ok() && !list.connection) stored = update_internet_settings(list);
  if (!stored.ok())
    return call_failed("InternetSetOptionW", system_error_code(stored.error()).value_or(kErrorGenFailure));
  return Status{};
}

// Changes no stored setting: the call is logged, and fails only if logging does or a fault is set
// for it.
Status set_option(std::uint32_t option) {
  if (std::uint32_t code = record_call(fmt::format("InternetSetOptionW\t{}", option)); code != 0)
    return call_failed("InternetSetOptionW", code);
  return Status{};
}

}  // namespace platform::wininet

namespace platform::ras {
using linux_impl::record_call;

namespace {

// One name per line, blank lines skipped; a missing or unreadable phone book is the same as an
// empty one.
std::vector<std::string> phone_book() {
  std::vector<std::string> names;
  auto dir = linux_impl::store_dir("ras");
  if (!dir.ok()) return names;
  auto text = linux_impl::read_store_file(*dir / "phonebook");
  if (!text.ok() || !*text) return names;
  std::istringstream lines(**text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// UTF-8 to UTF-16, cut at the field's last unit (the NUL stays).
void put_name(std::string_view text, char16_t (&field)[kEntryNameUnits]) {
  std::size_t out = 0;
  auto put = [&](char32_t unit) {
    // Units beyond the field are dropped, and the last place is left for the NUL.
    if (out + 1 < kEntryNameUnits) field[out++] = static_cast<char16_t>(unit);
  };
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t point = c;
    std::size_t length = 1;
    // Each length is checked against the end of the text before the following bytes are read, so a
    // sequence cut short there does not read past it.
    if (c >= 0xF0 && i + 3 < text.size()) {
      point =
          ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
      length = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      point = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      length = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      point = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      length = 2;
    }
    i += length;
    // Points above the 16-bit range become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      put(0xD800 + (point >> 10));
      put(0xDC00 + (point & 0x3FF));
    } else {
      put(point);
    }
  }
  field[out] = 0;
}

}  // namespace

// Meant to be called twice: first with null to learn the size in bytes, then with a buffer of that
// size whose first record has its size field set. The count is filled in even when the buffer is
// too small, but a code from the fault list leaves both numbers untouched.
std::uint32_t enum_entries(RasEntryName* entries, std::uint32_t& bytes, std::uint32_t& count) {
  std::uint32_t code =
      record_call(fmt::format("RasEnumEntriesW\tbytes={}\tentries={}", entries == nullptr ? 0 : bytes, count));
  if (code != 0) return code;
  std::vector<std::string> names = phone_book();
  const auto needed = static_cast<std::uint32_t>(names.size() * sizeof(RasEntryName));
  count = static_cast<std::uint32_t>(names.size());
  if (names.empty()) {
    bytes = 0;
    return 0;
  }
  // The order matters: the first record is read only once the pointer and the buffer size have
  // passed.
  if (entries == nullptr || bytes < needed || entries[0].size != sizeof(RasEntryName)) {
    bytes = needed;
    return kErrorBufferTooSmall;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    entries[i].size = sizeof(RasEntryName);
    put_name(names[i], entries[i].entry_name);
  }
  bytes = needed;
  return 0;
}

}  // namespace platform::ras
