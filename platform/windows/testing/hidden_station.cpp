// CreateDesktopW is declared with the GDI part of the headers.
#undef NOGDI
#include "platform/windows/testing/hidden_station.hpp"

#include <thread>

#include <fmt/format.h>

#include "platform/windows/command_line.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_testing {
namespace {

using windows_impl::Handle;
constexpr wchar_t kDesktop[] = L"Default";
constexpr auto kPipeLook = std::chrono::milliseconds(10);

struct Station {
  HWINSTA station = nullptr;
  HDESK desktop = nullptr;
  std::wstring name;  // "station\desktop", as STARTUPINFOW takes it
};

// One station for the test process, named after it so that test processes
// sharing a Wine prefix never meet. Both handles live as long as the process.
Result<const Station*> hidden_station() {
  static Result<Station> made = []() -> Result<Station> {
    Station made;
    const std::wstring station_name = windows_impl::wide(fmt::format("QuenorHidden{}", ::GetCurrentProcessId()));
    // A station a program makes is never the interactive one: no WSF_VISIBLE.
    made.station = ::CreateWindowStationW(station_name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    if (!made.station) return windows_impl::last_error("failed to create a window station");
    // A desktop is made in the station the calling process uses.
    HWINSTA own = ::GetProcessWindowStation();
    if (!::SetProcessWindowStation(made.station)) return windows_impl::last_error("failed to enter the window station");
    made.desktop = ::CreateDesktopW(kDesktop, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    const DWORD desktop_error = ::GetLastError();
    ::SetProcessWindowStation(own);
    if (!made.desktop) return windows_impl::win_error(desktop_error, "failed to create the station's desktop");
    made.name = station_name + L"\\" + kDesktop;
    return made;
  }();
  if (!made.ok()) return made.error();
  return &*made;
}

Result<std::pair<Handle, Handle>> make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return windows_impl::last_error("failed to create a pipe");
  Handle read_end(read);
  Handle write_end(write);
  // The end kept here is not inherited.
  HANDLE kept = child_reads ? write : read;
  if (!::SetHandleInformation(kept, HANDLE_FLAG_INHERIT, 0))
    return windows_impl::last_error("failed to keep a pipe end from the child");
  return std::pair{std::move(read_end), std::move(write_end)};
}

}  // namespace

Result<std::uint32_t> hidden_station_flags() {
  QN_TRY(const Station* station, hidden_station());
  USEROBJECTFLAGS flags{};
  if (!::GetUserObjectInformationW(station->station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
    return windows_impl::last_error("failed to read the window station's flags");
  return static_cast<std::uint32_t>(flags.dwFlags);
}

Result<HiddenStationProgram> HiddenStationProgram::start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const std::vector<std::pair<std::string, std::string>>& env) {
  QN_TRY(const Station* station, hidden_station());
  QN_TRY(auto input, make_pipe(true));
  QN_TRY(auto output, make_pipe(false));
  HANDLE error = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(), &error, 0,
                         TRUE, DUPLICATE_SAME_ACCESS)) {
    error = nullptr;  // no standard error to share: the child goes without
  }
  Handle child_error(error);

  std::wstring desktop = station->name;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktop.data();
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.first.get();
  startup.hStdOutput = output.second.get();
  startup.hStdError = child_error.get();
  std::wstring line = windows_impl::command_line(program, args);
  std::wstring environment = windows_impl::environment_block(env);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                        environment.data(), nullptr, &startup, &started)) {
    return windows_impl::last_error(fmt::format("failed to start {}", program.string()));
  }
  ::CloseHandle(started.hThread);
  HiddenStationProgram out;
  out.process_.reset(started.hProcess);
  out.id_ = started.dwProcessId;
  out.input_ = std::move(input.second);
  out.output_ = std::move(output.first);
  return out;
}

HiddenStationProgram::~HiddenStationProgram() {
  if (!process_.valid()) return;
  if (::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 10'000);
  }
}

void HiddenStationProgram::write_line(std::string line) {
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty() && input_.valid()) {
    DWORD written = 0;
    if (!::WriteFile(input_.get(), rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) return;
    rest.remove_prefix(written);
  }
}

void HiddenStationProgram::pump() {
  for (;;) {
    // Looked into before each read, so a read never blocks.
    DWORD available = 0;
    if (!output_.valid() || !::PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr) ||
        available == 0) {
      return;
    }
    std::string chunk(available, '\0');
    DWORD got = 0;
    if (!::ReadFile(output_.get(), chunk.data(), available, &got, nullptr)) return;
    pending_.append(chunk.data(), got);
  }
}

std::optional<std::string> HiddenStationProgram::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pump();
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPipeLook);
  }
}

std::optional<std::uint32_t> HiddenStationProgram::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pump();
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(kPipeLook.count())) == WAIT_OBJECT_0) break;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return static_cast<std::uint32_t>(code);
}

}  // namespace platform::windows_testing
