/*
 * Log lines are gathered in memory and appended to one current file, which is renamed with a time
 * stamp once it grows past its size limit, after which the oldest renamed files are deleted. The
 * public methods take one mutex and pass the call to the State, which owns the settings, the open
 * file and the pending bytes. A background thread takes the same mutex to flush pending lines at
 * an interval. Bytes pass from the formatter into the buffer, then to stdio, then to the system,
 * and a rotation pushes them all the way before renaming.
 */
#include "brookwend/rolling_file.hpp"

#include <boost/date_time/c_time.hpp>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace brookwend {

namespace fs = std::filesystem;

namespace {

const Clock& clock_of(const FileWriterSettings& s) { return s.clock ? *s.clock : system_clock(); }

std::string name_with(const FileWriterSettings& s, std::string_view middle) {
  if (s.basename.empty()) return fmt::format("{}.{}", middle, s.suffix);
  return fmt::format("{}_{}.{}", s.basename, middle, s.suffix);
}

std::string stamp(const FileWriterSettings& s, TimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  const std::tm& tm = *boost::date_time::c_time::localtime(&tt, &local);
  char buf[64];
  // A stamp that does not fit the buffer gives a length of 0 and so an empty string; the buffer's
  // content is not read then.
  std::size_t n = std::strftime(buf, sizeof buf, s.stamp_format.c_str(), &tm);
  return std::string(buf, n);
}

Error os_error(std::string_view what, const fs::path& path, int code) {
  return Error::from_os(code, fmt::format("failed to {} {}: {}", what, path.string(), std::strerror(code)));
}

// A rotated file of these settings, with the order key parsed from its name:
// the time stamp, then the counter that made a repeated stamp unique.
struct Rotated {
  fs::path path;
  std::string stamp;
  unsigned long counter = 0;
};

// Makes a name match literally inside a pattern: "app.v2" becomes "app\.v2", whose dot matches
// just a dot.
std::string regex_escape(std::string_view text) {
  static const std::string kSpecial = R"(\^$.|?*+()[]{})";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// By the path's own characters (wide on Windows), and never inherited by a
// program the client starts: the log file would otherwise stay open in it,
// across rotations and later starts of the client.
std::FILE* open_for_append(const fs::path& path) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), L"abN");
#else
  return std::fopen(path.c_str(), "abe");
#endif
}

std::vector<Rotated> rotated_files(const FileWriterSettings& s) {
  std::string prefix = s.basename.empty() ? "" : regex_escape(s.basename + "_");
  std::regex pattern("^" + prefix + R"((\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})(?:\.(\d+))?\.)" + regex_escape(s.suffix) +
                     "$");
  std::vector<Rotated> out;
  std::error_code ec;
  // An empty directory setting means the working directory, which the iterator needs spelled out.
  // A directory that cannot be opened yields no entries, so nothing is pruned.
  fs::path dir = s.directory.empty() ? fs::path(".") : s.directory;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) continue;
    out.push_back({entry.path(), m[1].str(), m[2].matched ? std::stoul(m[2].str()) : 0});
  }
  // Oldest first. The stamp's fields have fixed widths, so text order is time order; the counter
  // is compared as a number, which puts 10 after 9.
  std::sort(out.begin(), out.end(), [](const Rotated& a, const Rotated& b) {
    return std::tie(a.stamp, a.counter) < std::tie(b.stamp, b.counter);
  });
  return out;
}

}  // namespace

// One open file with its settings; replaced as a whole by reset().
class RollingFileWriter::State {
 public:
  static Result<std::unique_ptr<State>> open(FileWriterSettings settings) {
    std::error_code ec;
    // The error is not looked at here: if the directory is missing, opening the file fails next
    // and reports it.
    if (!settings.directory.empty()) fs::create_directories(settings.directory, ec);
    auto state = std::unique_ptr<State>(new State(std::move(settings)));
    QN_CHECK(state->open_current());
    return state;
  }
  ~State() { (void)write_out(); }

  const FileWriterSettings& settings() const { return settings_; }
  fs::path current_path() const { return settings_.directory / name_with(settings_, settings_.current_infix); }

  Status write(const LogRecord& record, std::optional<TimePoint> time) {
    Now now(clock_of(settings_), time);
    std::size_t before = buffer_.size();
    settings_.format(buffer_, now, record);
    buffer_.push_back('\n');
    // The count includes bytes still in the buffer. With a limit of 1000 and 990 counted, a
    // 20-byte line gives 1010 and rotates; that line still ends up in the old file. Exactly 1000
    // does not rotate.
    size_ += buffer_.size() - before;
    if (size_ > settings_.max_bytes) return rotate(now.get());
    if (buffer_.size() >= settings_.buffer_bytes) return write_out();
    return {};
  }

  Status flush() {
    QN_CHECK(write_out());
    if (!file_) return {};
    errno = 0;
    if (std::fflush(file_.get()) == 0) return {};
    const int code = errno;
    std::clearerr(file_.get());
    return os_error("flush", current_path(), code);
  }

  bool dirty() const { return buffer_.size() > 0; }

 private:
  explicit State(FileWriterSettings settings) : settings_(std::move(settings)) {}

  Status open_current() {
    fs::path path = current_path();
    errno = 0;
    file_.reset(open_for_append(path));
    if (!file_) return os_error("open log file", path, errno);
    std::error_code ec;
    // Appending continues an existing file, so its present size counts towards the limit.
    size_ = fs::file_size(path, ec);
    if (ec) size_ = 0;
    return {};
  }

  Status write_out() {
    // With no file open the buffer is kept, and its lines go to the next file that opens.
    if (!file_ || buffer_.size() == 0) return {};
    errno = 0;
    const bool failed = std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size();
    const int code = errno;
    // Cleared after a failure too: part of the batch may already be written, and keeping it would
    // repeat lines and let the buffer grow.
    buffer_.clear();
    if (!failed) return {};
    std::clearerr(file_.get());
    return os_error("write", current_path(), code);
  }

  Status rotate(TimePoint now) {
    QN_CHECK(flush());
    // Closed before the rename, as Windows by default refuses to rename a file that stdio holds
    // open.
    file_.reset();
    fs::path current = current_path();
    std::error_code ec;
    fs::rename(current, unique_rotated_name(now), ec);
    // The old file is reopened so that logging goes on. Its size is still over the limit, so the
    // next line tries to rotate again.
    if (ec) return open_after(os_error("rotate", current, ec.value()));
    prune();
    return open_current();
  }

  Status open_after(Error failure) {
    auto reopened = open_current();
    if (!reopened) return reopened;
    return failure;
  }

  fs::path unique_rotated_name(TimePoint now) const {
    std::string base = stamp(settings_, now);
    fs::path candidate = settings_.directory / name_with(settings_, base);
    // A rename can replace an existing file, so a taken name gets a counter: a second rotation
    // within one second turns "app_2025-06-01_14-03-07.log" into "app_2025-06-01_14-03-07.1.log".
    for (unsigned n = 1; fs::exists(candidate); ++n) {
      candidate = settings_.directory / name_with(settings_, fmt::format("{}.{}", base, n));
    }
    return candidate;
  }

  void prune() {
    std::vector<Rotated> files = rotated_files(settings_);
    if (files.size() <= settings_.max_files) return;
    // The subtraction cannot wrap after the check above. Five files with a limit of three give 2,
    // so indices 0 and 1, the oldest, go.
    std::size_t excess = files.size() - static_cast<std::size_t>(settings_.max_files);
    for (std::size_t i = 0; i < excess; ++i) {
      std::error_code ec;
      fs::remove(files[i].path, ec);
    }
  }

  FileWriterSettings settings_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::uint64_t size_ = 0;
  LineBuffer buffer_;
};

// The mutex guards the stopping flag and the state pointer, as well as everything inside the
// state, which has no lock of its own.
struct RollingFileWriter::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::unique_ptr<State> state;
  std::thread flusher;
};

Result<std::unique_ptr<RollingFileWriter>> RollingFileWriter::open(FileWriterSettings settings) {
  QN_TRY(auto state, State::open(std::move(settings)));
  return std::unique_ptr<RollingFileWriter>(new RollingFileWriter(std::move(state)));
}

RollingFileWriter::RollingFileWriter(std::unique_ptr<State> state) : shared_(std::make_unique<Shared>()) {
  shared_->state = std::move(state);
  // Started last, because the thread uses the state as soon as it runs.
  shared_->flusher = std::thread([this] { run_flusher(); });
}

RollingFileWriter::~RollingFileWriter() {
  {
    std::lock_guard lock(shared_->mutex);
    // Set under the mutex, so the flusher cannot miss it between testing the flag and starting to
    // wait.
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  // Joined without holding the mutex, which the flusher needs to return from its wait.
  shared_->flusher.join();
  std::lock_guard lock(shared_->mutex);
  (void)shared_->state->flush();
}

void RollingFileWriter::run_flusher() {
  std::unique_lock lock(shared_->mutex);
  while (!shared_->stopping) {
    // The mutex is released while waiting, so writers proceed. An early wake-up does no harm: it
    // just flushes sooner.
    shared_->wake.wait_for(lock, shared_->state->settings().flush_interval);
    if (shared_->state->dirty()) (void)shared_->state->flush();
  }
}

FilterLevel RollingFileWriter::max_level() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state->settings().max_level;
}

Status RollingFileWriter::write(const LogRecord& record, std::optional<TimePoint> time) {
  std::lock_guard lock(shared_->mutex);
  return shared_->state->write(record, time);
}

Status RollingFileWriter::flush() {
  std::lock_guard lock(shared_->mutex);
  return shared_->state->flush();
}

Status RollingFileWriter::reset(FileWriterSettings settings) {
  std::lock_guard lock(shared_->mutex);
  // Written out first, so the new state continues after every earlier line.
  (void)shared_->state->flush();
  // On failure this returns before the swap, so the old state stays in use.
  QN_TRY(auto fresh, State::open(std::move(settings)));
  shared_->state = std::move(fresh);
  // Wakes the flusher so that its next wait uses the new interval.
  shared_->wake.notify_all();
  return {};
}

fs::path RollingFileWriter::current_path() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state->current_path();
}

}  // namespace brookwend
