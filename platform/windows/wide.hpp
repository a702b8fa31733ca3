#pragma once

#include <string>
#include <string_view>

namespace platform::windows_impl {

// UTF-8 and UTF-16 texts of the system's wide calls; ill-formed input turns
// into replacement characters.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// ASCII case folding, as the registry and object names compare.
std::wstring fold_case(std::wstring_view text);

}  // namespace platform::windows_impl
