// A dwmapi.dll that records each DwmSetWindowAttribute call as one line
//   DwmSetWindowAttribute <window> <attribute> <value>
// (the value as a number when it is four bytes, else its bytes in hex) to
// the file QUENOR_DWM_RECORD names, and answers S_OK: Wine's window manager
// draws no title bar theme, so the call itself is what a test can check.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CRITICAL_SECTION record_lock;

std::string value_text(const void* value, DWORD size) {
  if (value == nullptr) return "null";
  if (size == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, value, sizeof(number));
    return std::to_string(number);
  }
  std::string hex = "0x";
  const auto* bytes = static_cast<const unsigned char*>(value);
  char pair[3];
  for (DWORD i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

void record(HWND window, DWORD attribute, const void* value, DWORD size) {
  const wchar_t* path = ::_wgetenv(L"QUENOR_DWM_RECORD");
  if (path == nullptr || *path == L'\0') return;
  std::string line = "DwmSetWindowAttribute 0x";
  char number[32];
  std::snprintf(number, sizeof(number), "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  line += number;
  line += " " + std::to_string(attribute) + " " + value_text(value, size) + "\n";
  ::EnterCriticalSection(&record_lock);
  // Appended and flushed per call: the test reads the file while the program runs.
  if (FILE* file = ::_wfopen(path, L"ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
  ::LeaveCriticalSection(&record_lock);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ::InitializeCriticalSection(&record_lock);
  return TRUE;
}

extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  record(window, attribute, value, size);
  return S_OK;
}
