// The common dialogs' declarations need the GDI ones the build leaves out
// elsewhere.
#undef NOGDI
#include "platform/desktop_shell.hpp"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fmt/format.h>

#include "platform/open_file.hpp"
#include "platform/windows/interactive_station.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

using windows_impl::narrow;
using windows_impl::wide;

class Clipboard {
 public:
  Clipboard() : open_(::OpenClipboard(nullptr) != FALSE) {}
  ~Clipboard() {
    if (open_) ::CloseClipboard();
  }
  bool open() const { return open_; }

 private:
  bool open_;
};

// "Name\0*.a;*.b\0...\0\0" from the filters.
std::wstring filter_text(const std::vector<FileFilter>& filters) {
  std::wstring text;
  for (const FileFilter& filter : filters) {
    std::wstring patterns;
    for (const std::string& extension : filter.extensions) {
      if (!patterns.empty()) patterns += L';';
      patterns += L"*." + wide(extension);
    }
    if (patterns.empty()) patterns = L"*.*";
    text += wide(filter.name) + L'\0' + patterns + L'\0';
  }
  text += L'\0';
  return text;
}

// The multi-select answer: the folder, then each name, NUL-separated.
std::vector<std::string> chosen_paths(const std::wstring& buffer) {
  std::vector<std::wstring> parts;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
    std::size_t end = buffer.find(L'\0', at);
    parts.push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> paths;
  if (parts.size() == 1) return {narrow(parts[0])};
  for (std::size_t i = 1; i < parts.size(); ++i) paths.push_back(narrow(parts[0] + L"\\" + parts[i]));
  return paths;
}

Result<std::vector<std::string>> choose_folder(const FileDialogOptions& options) {
  std::wstring title = wide(options.title);
  BROWSEINFOW browse{};
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse);
  if (!chosen) return std::vector<std::string>{};
  std::wstring path(MAX_PATH, L'\0');
  bool named = ::SHGetPathFromIDListW(chosen, path.data()) != FALSE;
  ::CoTaskMemFree(chosen);
  if (!named) return Error("the chosen folder has no file system path");
  path.resize(path.find(L'\0'));
  return std::vector<std::string>{narrow(path)};
}

}  // namespace

// The shell's "open" takes a URL as it takes a path.
Status shell_open(std::string_view target) { return open_file(std::filesystem::path(wide(target))); }

Result<std::optional<std::string>> clipboard_text() {
  Clipboard clipboard;
  if (!clipboard.open()) return windows_impl::last_error("failed to open the clipboard");
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::optional<std::string>{};
  const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
  if (!text) return windows_impl::last_error("failed to read the clipboard");
  std::string copy = narrow(text);
  ::GlobalUnlock(data);
  return std::optional<std::string>(std::move(copy));
}

Status set_clipboard_text(std::string_view text) {
  std::wstring value = wide(text);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (value.size() + 1) * sizeof(wchar_t));
  if (!memory) return windows_impl::last_error("failed to allocate the clipboard text");
  auto* target = static_cast<wchar_t*>(::GlobalLock(memory));
  std::copy(value.c_str(), value.c_str() + value.size() + 1, target);
  ::GlobalUnlock(memory);
  Clipboard clipboard;
  if (!clipboard.open()) {
    ::GlobalFree(memory);
    return windows_impl::last_error("failed to open the clipboard");
  }
  ::EmptyClipboard();
  if (!::SetClipboardData(CF_UNICODETEXT, memory)) {
    ::GlobalFree(memory);
    return windows_impl::last_error("failed to set the clipboard text");
  }
  return Status{};
}

Result<std::vector<std::string>> open_file_dialog(const FileDialogOptions& options) {
  if (options.directory) return choose_folder(options);
  std::wstring filters = filter_text(options.filters);
  std::wstring title = wide(options.title);
  std::wstring buffer(32768, L'\0');
  std::wstring initial;
  if (options.default_path) initial = wide(*options.default_path);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.lpstrFilter = options.filters.empty() ? nullptr : filters.c_str();
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (options.multiple) dialog.Flags |= OFN_ALLOWMULTISELECT;
  if (!::GetOpenFileNameW(&dialog)) {
    DWORD failure = ::CommDlgExtendedError();
    if (failure == 0) return std::vector<std::string>{};
    return windows_impl::win_error(failure, "the open dialog failed");
  }
  return chosen_paths(buffer);
}

Result<std::optional<std::string>> save_file_dialog(const FileDialogOptions& options) {
  std::wstring filters = filter_text(options.filters);
  std::wstring title = wide(options.title);
  std::wstring buffer(32768, L'\0');
  if (options.default_path) {
    std::wstring initial = wide(*options.default_path);
    std::copy(initial.begin(), initial.end(), buffer.begin());
  }
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.lpstrFilter = options.filters.empty() ? nullptr : filters.c_str();
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!::GetSaveFileNameW(&dialog)) {
    DWORD failure = ::CommDlgExtendedError();
    if (failure == 0) return std::optional<std::string>{};
    return windows_impl::win_error(failure, "the save dialog failed");
  }
  buffer.resize(buffer.find(L'\0'));
  return std::optional<std::string>(narrow(buffer));
}

Result<bool> message_box(const MessageBoxOptions& options) {
  // On a service's window station the box would wait for a press nobody can make.
  if (!windows_impl::interactive_station()) {
    return Error("no interactive desktop to show the message box on");
  }
  UINT style = MB_SETFOREGROUND | (options.ok_cancel ? MB_OKCANCEL : MB_OK);
  switch (options.kind) {
    case MessageKind::Info:
      style |= MB_ICONINFORMATION;
      break;
    case MessageKind::Warning:
      style |= MB_ICONWARNING;
      break;
    case MessageKind::Error:
      style |= MB_ICONERROR;
      break;
  }
  int pressed = ::MessageBoxW(nullptr, wide(options.message).c_str(), wide(options.title).c_str(), style);
  if (pressed == 0) return windows_impl::last_error("the message box could not be shown");
  return pressed == IDOK;
}

}  // namespace platform
