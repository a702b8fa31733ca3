#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

// The desktop's shell verb, clipboard and common dialogs, after the Windows
// shell: ShellExecute's "open", the clipboard's Unicode text, the common
// file dialogs and the message box. Blocking; safe from any thread.
//
// A recording stand-in takes their place when the platform root holds the
// hook "desktop-standin": targets opened and dialogs asked go to lines of
// <root>/desktop/opened and <root>/desktop/dialogs, the clipboard is
// <root>/desktop/clipboard, and each dialog takes the first line of
// <root>/desktop/answers ("" cancels; paths separated by "|").
namespace platform {

// Opens a URL or a file with the user's default handler.
Status shell_open(std::string_view target);

// None when the clipboard holds no text.
Result<std::optional<std::string>> clipboard_text();
Status set_clipboard_text(std::string_view text);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// The chosen paths; empty when the user cancelled.
Result<std::vector<std::string>> open_file_dialog(const FileDialogOptions& options);
// None when the user cancelled.
Result<std::optional<std::string>> save_file_dialog(const FileDialogOptions& options);

enum class MessageKind { Info, Warning, Error };
struct MessageBoxOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  bool ok_cancel = false;
};
// True when the user pressed OK.
Result<bool> message_box(const MessageBoxOptions& options);

}  // namespace platform
