// Appends what the shell handed it to a record file, one UTF-8 line:
//   quenor_desktop_opener_standin.exe RECORD TARGET
// Each open is a process of its own, so a line goes in one write to the
// end of the file.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HANDLE record = ::CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record == INVALID_HANDLE_VALUE) return 1;
  std::string line = utf8(argv[2]) + "\n";
  DWORD written = 0;
  BOOL ok = ::WriteFile(record, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(record);
  return ok && written == line.size() ? 0 : 1;
}
