#include "platform/process_memory.hpp"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace platform {

namespace {

// The n-th (0-based) space-separated number of the text.
std::uint64_t field(std::string_view text, int n) {
  for (int i = 0; i < n; ++i) {
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return 0;
    text.remove_prefix(space + 1);
  }
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The n-th field of /proc/self/statm, in bytes.
std::uint64_t statm_bytes(int n) {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::array<char, 256> buffer{};
  ssize_t count = ::read(fd, buffer.data(), buffer.size() - 1);
  ::close(fd);
  if (count <= 0) return 0;
  long page = ::sysconf(_SC_PAGESIZE);
  return field(std::string_view(buffer.data(), std::size_t(count)), n) * std::uint64_t(page > 0 ? page : 4096);
}

bool overlaps(const ElfW(Phdr) & a, const ElfW(Phdr) & b) {
  return a.p_vaddr < b.p_vaddr + b.p_memsz && b.p_vaddr < a.p_vaddr + a.p_memsz;
}

// A segment the dynamic loader never writes: loaded, not writable, and not
// the part made read-only after relocation, whose pages are private copies.
bool file_backed_read_only(const dl_phdr_info& object, const ElfW(Phdr) & segment) {
  if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) return false;
  for (int i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& other = object.dlpi_phdr[i];
    if (other.p_type == PT_GNU_RELRO && overlaps(other, segment)) return false;
  }
  return true;
}

// An object whose code the loader relocated in place holds private copies
// of those pages too.
bool has_text_relocations(const dl_phdr_info& object) {
  for (int i = 0; i < object.dlpi_phnum; ++i) {
    if (object.dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + object.dlpi_phdr[i].p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

int trim_object(dl_phdr_info* object, std::size_t, void*) {
  // The kernel's own page of system-call entries is no file's.
  if (object->dlpi_addr == ::getauxval(AT_SYSINFO_EHDR) || has_text_relocations(*object)) return 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[i];
    if (!file_backed_read_only(*object, segment)) continue;
    std::uintptr_t begin = (object->dlpi_addr + segment.p_vaddr + page - 1) & ~(page - 1);
    std::uintptr_t end = (object->dlpi_addr + segment.p_vaddr + segment.p_filesz) & ~(page - 1);
    // Only whole pages of the segment; they leave this process alone and
    // stay in the file cache.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
  return 0;
}

}  // namespace

// statm's sixth field counts the pages of private writable mappings (data,
// heap, anonymous maps), whether touched yet or not: the commit charge.
std::uint64_t process_private_bytes() { return statm_bytes(5); }

std::uint64_t process_resident_bytes() { return statm_bytes(1); }

// Every arena's free pages, not only those at the top of the main heap.
void release_free_heap() { ::malloc_trim(0); }

void trim_working_set() { ::dl_iterate_phdr(&trim_object, nullptr); }

// A fixed threshold also stops the allocator from raising it to the size of
// each large block freed, after which blocks of that size would come from
// the heap and stay there. Without a bound the allocator gives every busy
// thread an arena of its own (up to eight per core), each keeping its share
// of a burst's small blocks; two keep the workers' and the blocking pool's
// allocations from queueing on one lock.
void use_low_fragmentation_heap() {
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace platform
