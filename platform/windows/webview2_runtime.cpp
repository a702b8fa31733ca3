/*
 * Locates a WebView2 runtime on disk, judges its version and starts an environment by loading the
 * runtime's DLL and calling its export directly. `find_runtime` takes either a fixed folder or the
 * installed channels in the registry and yields the location that `create_environment` needs.
 * Failures travel as error values with text for the log, and those that mean no usable runtime
 * carry `kRuntimeMissing` as context.
 */
#include "platform/windows/webview2_runtime.hpp"

#include <array>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::webview2 {
namespace {

namespace fs = std::filesystem;
using windows_impl::narrow;

constexpr wchar_t kStableChannel[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The order is the search order: the first channel with a usable runtime wins, so stable is
// preferred.
constexpr std::array<const wchar_t*, 4> kChannels{kStableChannel, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
                                                  L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
                                                  L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
constexpr std::array<int, 4> kOldestVersion{110, 0, 1587, 40};

#if defined(__aarch64__)
// Names the subfolder of the DLL to load. It must follow the architecture of this program, because
// the DLL is loaded into this process.
constexpr wchar_t kArch[] = L"arm64";
#elif defined(__x86_64__)
constexpr wchar_t kArch[] = L"x64";
#else
constexpr wchar_t kArch[] = L"x86";
#endif

// A REG_SZ value, or none.
std::optional<std::wstring> read_text(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD bytes = 0;
  DWORD type = 0;
  std::optional<std::wstring> text;
  // The first query fetches only type and size; any type other than REG_SZ counts as no value.
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
    // Registry strings may or may not be stored with a terminator. "110" with one takes 8 bytes:
    // the buffer gets 5 characters, is cut to 4, and the trailing null is then removed.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    // `bytes` still holds the first size, so a value that has grown in between fails here and
    // reads as none.
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) == ERROR_SUCCESS) {
      value.resize(bytes / sizeof(wchar_t));
      while (!value.empty() && value.back() == L'\0') value.pop_back();
      text = std::move(value);
    }
  }
  ::RegCloseKey(key);
  return text;
}

// "a.b.c.d" as four numbers; none when it is not one.
std::optional<std::array<int, 4>> parse_version(std::wstring_view text) {
  std::array<int, 4> parts{};
  std::size_t part = 0;
  bool digit = false;
  for (wchar_t c : text) {
    if (c == L'.') {
      // Refuses an empty part, as in "1..2", and a third dot too many: the fourth dot would start
      // a fifth part.
      if (!digit || ++part == parts.size()) return std::nullopt;
      digit = false;
      continue;
    }
    // The limit is tested before another digit is added, so a part reaches at most 999999 and
    // cannot overflow the int.
    if (c < L'0' || c > L'9' || parts[part] > 99999) return std::nullopt;
    parts[part] = parts[part] * 10 + (c - L'0');
    digit = true;
  }
  // Refuses a trailing dot and too few parts, such as "110.0".
  if (!digit || part != parts.size() - 1) return std::nullopt;
  return parts;
}

fs::path runtime_dll(const fs::path& folder) { return folder / L"EBWebView" / kArch / L"EmbeddedBrowserWebView.dll"; }

// What one ClientState entry holds; a reason when it holds no runtime.
Result<RuntimeLocation> channel_runtime(HKEY root, const wchar_t* channel) {
  std::wstring path = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
  std::optional<std::wstring> folder = read_text(root, path, L"EBWebView", KEY_WOW64_32KEY);
  if (!folder || folder->empty()) return Error("no runtime entry");
  fs::path place(*folder);
  // The version is taken from the folder's last component, as in "...\110.0.1587.40"; the DLL
  // itself is not asked.
  std::wstring last = place.filename().wstring();
  std::optional<std::array<int, 4>> version = parse_version(last);
  if (!version) return Error(fmt::format("the runtime folder {} names no version", narrow(place.wstring())));
  if (*version < kOldestVersion) return Error(fmt::format("runtime {} is older than {}", narrow(last), kOldestRuntime));
  fs::path dll = runtime_dll(place);
  std::error_code ec;
  // With the error code overload a path that cannot be examined counts as a missing file and does
  // not throw.
  if (!fs::is_regular_file(dll, ec))
    return Error(fmt::format("runtime {} has no {}", narrow(last), narrow(dll.wstring())));
  return RuntimeLocation{std::move(dll), narrow(last), false};
}

}  // namespace

RuntimeSources system_runtime_sources() {
  RuntimeSources sources;
  // A variable that is set but empty counts as unset, so the installed runtimes are searched.
  if (const wchar_t* fixed = ::_wgetenv(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"); fixed && *fixed) {
    sources.fixed_folder = fs::path(fixed);
  }
  return sources;
}

Status check_runtime_version(std::string_view version) {
  // The version may be followed by a channel name: "111.0.1661.0 beta" is cut at the space.
  // Without a space the whole text is used.
  std::string_view number = version.substr(0, version.find(' '));
  std::optional<std::array<int, 4>> parts = parse_version(windows_impl::wide(number));
  if (!parts) return Error(fmt::format("the runtime's version {:?} is not one", version));
  if (*parts < kOldestVersion) return Error(fmt::format("runtime {} is older than {}", number, kOldestRuntime));
  return Status{};
}

Result<RuntimeLocation> find_runtime(const RuntimeSources& sources) {
  // A fixed folder rules out the registry search: if its DLL is missing, that is an error and no
  // installed runtime is used instead.
  if (sources.fixed_folder) {
    fs::path folder = *sources.fixed_folder;
    // A relative folder is resolved against the program's own folder, so the current directory has
    // no influence.
    if (folder.is_relative()) {
      std::wstring program(MAX_PATH, L'\0');
      DWORD length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
      program.resize(length);
      folder = fs::path(program).parent_path() / folder;
    }
    fs::path dll = runtime_dll(folder);
    std::error_code ec;
    if (!fs::is_regular_file(dll, ec)) {
      return Error(fmt::format("the fixed-version runtime has no {}", narrow(dll.wstring()))).context(kRuntimeMissing);
    }
    // The version stays empty because a fixed folder's name is not parsed, and no minimum is
    // checked here.
    return RuntimeLocation{std::move(dll), "", true};
  }
  std::vector<std::string> reasons;
  for (const wchar_t* channel : kChannels) {
    // The user's entry comes before the machine's within one channel, but a better channel in
    // either place beats both.
    for (HKEY root : {sources.user, sources.machine}) {
      Result<RuntimeLocation> found = channel_runtime(root, channel);
      if (found.ok()) return found;
      std::string reason = fmt::format("{}", found.error());
      // Absent channels are normal and would only clutter the message. The text must equal the one
      // `channel_runtime` returns, or each absent entry would be listed.
      if (reason != "no runtime entry") reasons.push_back(std::move(reason));
    }
  }
  if (reasons.empty()) return Error(kRuntimeMissing);
  return Error(fmt::format("{}", fmt::join(reasons, "; "))).context(kRuntimeMissing);
}

// Tells only that an installer has recorded a version. Neither the minimum version nor the DLL is
// checked, so `find_runtime` may still fail when this returns true.
bool runtime_registered(const RuntimeSources& sources) {
  std::wstring client = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kStableChannel;
  struct Place {
    HKEY root;
    REGSAM view;
  };
  for (Place place : {Place{sources.machine, KEY_WOW64_32KEY}, Place{sources.user, 0}}) {
    std::optional<std::wstring> pv = read_text(place.root, client, L"pv", place.view);
    if (!pv) continue;
    std::optional<std::array<int, 4>> version = parse_version(*pv);
    if (version && *version > std::array<int, 4>{0, 0, 0, 0}) return true;
  }
  return false;
}

// Success means only that creation has started; the environment itself is delivered to `done`. The
// altered search path lets the DLL find its dependencies in its own folder, which requires
// `runtime.dll` to be an absolute path.
Status create_environment(const RuntimeLocation& runtime, const fs::path& user_data_folder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // Kept for the process: the environment's objects live in it.
  HMODULE module = ::LoadLibraryExW(runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    return windows_impl::last_error(fmt::format("failed to load {}", narrow(runtime.dll.wstring())))
        .context(kRuntimeMissing);
  }
  auto create = reinterpret_cast<CreateEnvironmentInternal>(
      reinterpret_cast<void*>(::GetProcAddress(module, kCreateEnvironmentExport)));
  if (!create) {
    return windows_impl::last_error(
        fmt::format("{} has no {}", narrow(runtime.dll.wstring()), kCreateEnvironmentExport));
  }
  std::wstring data = user_data_folder.wstring();
  HRESULT result = create(true, runtime.fixed_version ? kRuntimeFixedVersion : kRuntimeInstalled,
                          data.empty() ? nullptr : data.c_str(), as_unknown(options), done);
  if (FAILED(result)) {
    return windows_impl::win_error(static_cast<std::uint32_t>(result), "the WebView2 environment could not be created");
  }
  return Status{};
}

}  // namespace platform::webview2
