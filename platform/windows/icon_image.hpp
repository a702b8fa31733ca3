#pragma once

#include <windows.h>

#include "error/result.hpp"
#include "platform/image.hpp"

namespace platform::windows_impl {

// An icon of the RGBA picture (its alpha kept), owned by the caller
// (DestroyIcon).
Result<HICON> icon_from_image(const RgbaImage& image);

}  // namespace platform::windows_impl
