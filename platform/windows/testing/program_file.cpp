#include "platform/windows/testing/program_file.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_testing {
namespace {

using windows_impl::last_error;
using windows_impl::narrow;

constexpr std::uint16_t kPe32Plus = 0x20b;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The program loaded for its resources only: nothing of it runs.
class ResourceModule {
 public:
  static Result<ResourceModule> load(const std::filesystem::path& program) {
    HMODULE module =
        ::LoadLibraryExW(program.wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return last_error(fmt::format("failed to load {} for its resources", program.string()));
    return ResourceModule(module);
  }
  ResourceModule(ResourceModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
  ResourceModule& operator=(ResourceModule&&) = delete;
  ~ResourceModule() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  HMODULE get() const { return module_; }

  Result<std::string> bytes(const wchar_t* type, const wchar_t* name) const {
    HRSRC found = ::FindResourceW(module_, name, type);
    if (found == nullptr) return last_error("resource not found");
    HGLOBAL loaded = ::LoadResource(module_, found);
    const void* data = loaded == nullptr ? nullptr : ::LockResource(loaded);
    if (data == nullptr) return last_error("resource not loaded");
    return std::string(static_cast<const char*>(data), ::SizeofResource(module_, found));
  }

 private:
  explicit ResourceModule(HMODULE module) : module_(module) {}
  HMODULE module_;
};

#pragma pack(push, 2)
// An icon group resource: a header, then one entry per image naming the
// RT_ICON resource that holds it.
struct GroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
struct GroupEntry {
  BYTE width;
  BYTE height;
  BYTE colour_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// A width or height byte of 0 stands for 256.
int icon_extent(BYTE value) { return value == 0 ? 256 : value; }

Result<std::string> version_string(const std::vector<char>& block, const std::wstring& prefix, const wchar_t* key) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = prefix + key;
  if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0)
    return Error(fmt::format("version information has no {}", narrow(key)));
  std::wstring_view text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return narrow(text);
}

}  // namespace

Result<PeHeader> read_pe_header(const std::filesystem::path& program) {
  std::ifstream in(program, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof(IMAGE_DOS_HEADER))
    return Error(fmt::format("{} is too short for a PE file", program.string()));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof(dos));
  const auto at = static_cast<std::size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || at + sizeof(IMAGE_NT_HEADERS64) > bytes.size())
    return Error(fmt::format("{} has no PE header", program.string()));
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, bytes.data() + at, sizeof(nt));
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != kPe32Plus)
    return Error(fmt::format("{} is no 64-bit PE file", program.string()));
  return PeHeader{nt.OptionalHeader.Subsystem, nt.OptionalHeader.SizeOfStackReserve};
}

std::ostream& operator<<(std::ostream& out, const IconImage& image) {
  return out << image.width << "x" << image.height << " " << image.bit_count << "-bit " << (image.png ? "PNG" : "DIB");
}

std::vector<IconImage> png_images(std::initializer_list<int> sizes) {
  std::vector<IconImage> images;
  for (int size : sizes) images.push_back({size, size, 32, true});
  return images;
}

Result<std::vector<IconImage>> icon_group(const std::filesystem::path& program, const wchar_t* name) {
  auto module = ResourceModule::load(program);
  if (!module.ok()) return std::move(module).error();
  auto group = module->bytes(RT_GROUP_ICON, name);
  if (!group.ok()) return std::move(group).error().context("failed to read the icon group");
  GroupHeader header;
  if (group->size() < sizeof(header)) return Error("the icon group is cut short");
  std::memcpy(&header, group->data(), sizeof(header));
  if (group->size() < sizeof(header) + header.count * sizeof(GroupEntry)) return Error("the icon group is cut short");
  std::vector<IconImage> images;
  for (WORD i = 0; i < header.count; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group->data() + sizeof(header) + i * sizeof(GroupEntry), sizeof(entry));
    auto image = module->bytes(RT_ICON, MAKEINTRESOURCEW(entry.id));
    if (!image.ok()) return std::move(image).error().context(fmt::format("failed to read icon image {}", entry.id));
    const bool png =
        image->size() >= sizeof(kPngSignature) && std::memcmp(image->data(), kPngSignature, sizeof(kPngSignature)) == 0;
    images.push_back({icon_extent(entry.width), icon_extent(entry.height), entry.bit_count, png});
  }
  return images;
}

Result<bool> icon_loads(const std::filesystem::path& program, const wchar_t* name, int size) {
  auto module = ResourceModule::load(program);
  if (!module.ok()) return std::move(module).error();
  HANDLE icon = ::LoadImageW(module->get(), name, IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
  if (icon == nullptr) return false;
  ::DestroyIcon(static_cast<HICON>(icon));
  return true;
}

Result<std::string> manifest(const std::filesystem::path& program) {
  auto module = ResourceModule::load(program);
  if (!module.ok()) return std::move(module).error();
  auto text = module->bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  if (!text.ok()) return std::move(text).error().context("failed to read the manifest");
  return *text;
}

Status activate_manifest(const std::filesystem::path& program) {
  const std::wstring path = program.wstring();
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = ::CreateActCtxW(&request);
  if (context == INVALID_HANDLE_VALUE)
    return last_error(fmt::format("the manifest of {} gives no activation context", program.string()));
  ::ReleaseActCtx(context);
  return Status{};
}

Result<VersionInfo> version_info(const std::filesystem::path& program) {
  const std::wstring path = program.wstring();
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
  if (size == 0) return last_error(fmt::format("{} has no version information", program.string()));
  std::vector<char> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
    return last_error(fmt::format("failed to read the version information of {}", program.string()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof(*fixed))
    return Error("version information has no fixed part");
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(*translation))
    return Error("version information has no translation");
  const std::wstring prefix = windows_impl::wide(
      fmt::format("\\StringFileInfo\\{:04x}{:04x}\\", translation->language, translation->code_page));
  VersionInfo info;
  info.file_version = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                       LOWORD(fixed->dwFileVersionLS)};
  info.product_version = {HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                          HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
  info.file_type = fixed->dwFileType;
  struct Field {
    const wchar_t* key;
    std::string VersionInfo::*member;
  };
  for (const Field& field :
       {Field{L"ProductName", &VersionInfo::product_name}, Field{L"FileVersion", &VersionInfo::file_version_text},
        Field{L"ProductVersion", &VersionInfo::product_version_text},
        Field{L"FileDescription", &VersionInfo::file_description}}) {
    auto text = version_string(block, prefix, field.key);
    if (!text.ok()) return std::move(text).error();
    info.*field.member = *text;
  }
  return info;
}

}  // namespace platform::windows_testing
