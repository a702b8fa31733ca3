// What the desktop does to the client's top-level window, for tests:
//   window-shell state            "window <handle> visible <0|1> accepts-files <0|1> at <left> <top> <right>
//                                 <bottom> title <title>", or "none"
//   window-shell close            the title bar's close button: WM_CLOSE
//   window-shell drop <path>...   the files dropped on it: WM_DROPFILES
// A drop's DROPFILES block is written into the window's own process, where
// Windows' marshalling of WM_DROPFILES from the shell leaves it; Wine
// carries no such block across processes.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kWindowClass[] = L"QuenorWebWindow";

HWND client_window() { return ::FindWindowW(kWindowClass, nullptr); }

int fail(const char* what) {
  std::fprintf(stderr, "window-shell: %s (error %lu)\n", what, ::GetLastError());
  return 1;
}

int state(HWND window) {
  wchar_t title[256] = L"";
  ::GetWindowTextW(window, title, 256);
  bool accepts = (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
  RECT rect{};
  ::GetWindowRect(window, &rect);
  std::wprintf(L"window 0x%llx visible %d accepts-files %d at %ld %ld %ld %ld title %ls\n",
               static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), ::IsWindowVisible(window) ? 1 : 0,
               accepts ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom, title);
  return 0;
}

// DROPFILES, then each path and a terminating empty one, as wide strings.
std::vector<char> drop_block(int count, wchar_t** paths) {
  std::wstring names;
  for (int i = 0; i < count; ++i) {
    names += paths[i];
    names += L'\0';
  }
  names += L'\0';
  std::vector<char> block(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.pt = POINT{20, 20};
  header.fNC = FALSE;
  header.fWide = TRUE;
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + sizeof(header), names.data(), names.size() * sizeof(wchar_t));
  return block;
}

int drop(HWND window, int count, wchar_t** paths) {
  if ((::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) {
    std::fprintf(stderr, "window-shell: the window does not accept dropped files\n");
    return 1;
  }
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return fail("cannot open the window's process");
  std::vector<char> block = drop_block(count, paths);
  // A fixed block: its address is the HDROP that DragQueryFile locks.
  void* remote = ::VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) {
    ::CloseHandle(process);
    return fail("cannot place the drop in the window's process");
  }
  SIZE_T written = 0;
  BOOL wrote = ::WriteProcessMemory(process, remote, block.data(), block.size(), &written);
  ::CloseHandle(process);
  if (!wrote || written != block.size()) return fail("cannot write the drop into the window's process");
  if (!::PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0))
    return fail("cannot post WM_DROPFILES");
  std::printf("dropped %d\n", count);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window-shell state | close | drop <path>...\n");
    return 2;
  }
  std::wstring command = argv[1];
  HWND window = client_window();
  if (command == L"state") {
    if (!window) {
      std::printf("none\n");
      return 0;
    }
    return state(window);
  }
  if (!window) {
    std::fprintf(stderr, "window-shell: the client has no window\n");
    return 1;
  }
  if (command == L"close") {
    if (!::PostMessageW(window, WM_CLOSE, 0, 0)) return fail("cannot post WM_CLOSE");
    return 0;
  }
  if (command == L"drop" && argc > 2) return drop(window, argc - 2, argv + 2);
  std::fprintf(stderr, "window-shell: unknown command\n");
  return 2;
}
