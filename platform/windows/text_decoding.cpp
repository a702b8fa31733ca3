#include "platform/text_decoding.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/windows/wide.hpp"

namespace platform {
namespace {

// The system's code page of each WHATWG encoding it has a decoder for;
// ISO-8859-10, -14 and -16 have none.
constexpr std::array<std::pair<std::string_view, UINT>, 33> kCodePages{{
    {"UTF-8", CP_UTF8},
    {"IBM866", 866},
    {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},
    {"ISO-8859-8-I", 38598},
    {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"macintosh", 10000},
    {"windows-874", 874},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"x-mac-cyrillic", 10007},
    // The standard's GBK decoder is its gb18030 decoder.
    {"GBK", 54936},
    {"gb18030", 54936},
    {"Big5", 950},
    {"EUC-JP", 20932},
    {"ISO-2022-JP", 50220},
    {"Shift_JIS", 932},
    {"EUC-KR", 949},
}};

// MultiByteToWideChar has no UTF-16 code page (1200 and 1201 are for
// managed code only): the code units are taken as they are, a byte left
// over at the end is one unreadable sequence, and the UTF-8 conversion puts
// U+FFFD for each unpaired surrogate.
std::string utf16(std::string_view bytes, bool big_endian) {
  std::wstring units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  std::string out = windows_impl::narrow(units);
  if (bytes.size() % 2 != 0) out += "\xEF\xBF\xBD";
  return out;
}

std::string code_page(std::string_view bytes, UINT page) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(page, 0, bytes.data(), size, text.data(), length);
  return windows_impl::narrow(text);
}

}  // namespace

std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view encoding) {
  if (encoding == "UTF-16LE") return utf16(bytes, false);
  if (encoding == "UTF-16BE") return utf16(bytes, true);
  const auto* entry = std::ranges::find(kCodePages, encoding, &std::pair<std::string_view, UINT>::first);
  if (entry == kCodePages.end() || !::IsValidCodePage(entry->second)) return std::nullopt;
  return code_page(bytes, entry->second);
}

}  // namespace platform
