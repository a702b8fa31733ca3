/*
 * Converts text with two system calls, one to learn the length and one to fill a string of that
 * size, and hands results to COM callers through out-parameters that are checked for null.
 */
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>
#include <string_view>

// UTF-8 inside the stand-in, UTF-16 across the COM boundary.
namespace webview2_standin {

inline std::string utf8(std::wstring_view text) {
  // The conversion call fails on a length of zero, so empty text is answered before it.
  if (text.empty()) return {};
  int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// A null pointer gives the same empty string as empty text.
inline std::string utf8(LPCWSTR text) { return text ? utf8(std::wstring_view(text)) : std::string(); }

inline std::wstring utf16(std::string_view text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// A CoTaskMemAlloc copy for an out-parameter, which the caller frees.
inline HRESULT text_out(std::string_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  std::wstring wide = utf16(text);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  // The extra element is the terminator: "ab" takes 3 wide characters, 6 bytes.
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, *out);
  return S_OK;
}

inline HRESULT bool_out(bool value, BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

}  // namespace webview2_standin
