#pragma once

#include <cstdint>

namespace standin {

// Byte counts over all proxied connections: totals since the process
// started and the amounts of the last whole second.
class Statistics {
 public:
  void add_upload(std::uint64_t n) { upload_total_ += n; }
  void add_download(std::uint64_t n) { download_total_ += n; }

  // Called once a second: the amounts since the previous tick become the rates.
  void tick();

  std::uint64_t upload_total() const { return upload_total_; }
  std::uint64_t download_total() const { return download_total_; }
  std::uint64_t upload_rate() const { return upload_rate_; }
  std::uint64_t download_rate() const { return download_rate_; }

  // The memory figure last sent on /memory; 0 until then.
  void set_memory_sample(std::uint64_t bytes) { memory_sample_ = bytes; }
  std::uint64_t memory_sample() const { return memory_sample_; }

  // Resident memory in bytes, read now.
  static std::uint64_t resident_memory();

 private:
  std::uint64_t upload_total_ = 0;
  std::uint64_t download_total_ = 0;
  std::uint64_t upload_mark_ = 0;
  std::uint64_t download_mark_ = 0;
  std::uint64_t upload_rate_ = 0;
  std::uint64_t download_rate_ = 0;
  std::uint64_t memory_sample_ = 0;
};

}  // namespace standin
