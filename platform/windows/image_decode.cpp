#include <windows.h>

#include <shlwapi.h>
#include <wincodec.h>

#include <string>

#include <fmt/format.h>

#include "platform/common/image_container.hpp"
#include "platform/image.hpp"
#include "platform/windows/com.hpp"

namespace platform {
namespace {

using windows_impl::ComPtr;

Error failed(std::string_view what, HRESULT code) {
  return Error(
      fmt::format("image could not be decoded: {} (HRESULT 0x{:08X})", what, static_cast<std::uint32_t>(code)));
}

// The Windows Imaging Component decodes the one picture: the first frame,
// converted to straight (not premultiplied) RGBA.
Result<RgbaImage> decode_with(std::string_view bytes, std::string_view format) {
  if (image_container::claimed_pixels(bytes, format) > image_container::kMaxPixelBytes / 4) {
    return Error("image exceeds the pixel memory limit");
  }
  windows_impl::ComScope com;
  if (!com.usable()) return failed("COM", com.result());
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) return failed("no imaging factory", hr);
  ComPtr<IStream> stream;
  *stream.out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (stream.get() == nullptr) return Error("image could not be decoded: no memory stream");
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
  if (FAILED(hr)) return failed("no decoder", hr);
  ComPtr<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.out());
  if (FAILED(hr)) return failed("no picture", hr);
  ComPtr<IWICFormatConverter> converter;
  hr = factory->CreateFormatConverter(converter.out());
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  }
  if (FAILED(hr)) return failed("no RGBA conversion", hr);
  UINT width = 0;
  UINT height = 0;
  hr = converter->GetSize(&width, &height);
  if (FAILED(hr)) return failed("no size", hr);
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t{width} * height * 4);
  hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data());
  if (FAILED(hr)) return failed("pixels", hr);
  return image;
}

}  // namespace

Result<RgbaImage> decode_image(std::string_view bytes) {
  QN_TRY(auto picture, image_container::decodable(bytes));
  return decode_with(picture.first, picture.second);
}

}  // namespace platform
