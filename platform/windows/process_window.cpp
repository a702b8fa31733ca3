/*
 * Finds a visible top-level window by its exact title and owning process. The system calls back
 * once per window with a pointer to one Search record on the caller's stack, and the first match
 * ends the walk.
 */
#include "platform/process_window.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/wide.hpp"

namespace platform {
namespace {

struct Search {
  std::wstring title;
  DWORD pid = 0;
  HWND found = nullptr;
};

BOOL CALLBACK look_at(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->pid || !::IsWindowVisible(window)) return TRUE;
  const int length = ::GetWindowTextLengthW(window);
  // Comparing lengths first avoids fetching texts that cannot match.
  if (length != static_cast<int>(search->title.size())) return TRUE;
  // One unit more for the NUL that GetWindowTextW writes; the resize then keeps just the units
  // copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), length + 1)));
  if (text != search->title) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::optional<WindowId> find_process_window(std::string_view title, std::uint32_t pid) {
  Search search{windows_impl::wide(title), pid, nullptr};
  ::EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return std::nullopt;
  return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(search.found));
}

}  // namespace platform
