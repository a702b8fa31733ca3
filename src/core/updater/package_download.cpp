/*
 * Downloads an update package and returns it only once its signature holds. download_package walks
 * the sources in two passes and calls attempt for each; attempt runs download as a spawned task
 * and judges it from outside by the bytes that arrive per window. Within download, a PackageSink
 * gathers the body, and under a prehashed signature a BackgroundHash reads that same buffer on a
 * second thread, so growing or moving the buffer has to wait for the hasher. Progress goes out as
 * JSON strings on the caller's channel, which sees Started again when a source is given up midway
 * and another begins.
 */
#include "core/updater/package_download.hpp"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <app_version/app_version.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "core/updater/minisign.hpp"
#include "core/updater/updater_config.hpp"
#include "logging/log.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/http_client.hpp"

namespace updater {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::updater";
using logging::LogCategory;

// Bytes that must arrive in each window of the first pass: 1048575 end the attempt, 1048576 let it
// go on.
constexpr std::uint64_t kFirstPassFloor = 1024 * 1024;
// One byte, not zero: no count is below zero, so a zero floor would wait forever on a source that
// sends nothing.
constexpr std::uint64_t kSecondPassFloor = 1;
constexpr std::string_view kUserAgent = "quenor-updater/" QUENOR_VERSION;
// The window is a setting; its texts always name the shipped length.
constexpr std::string_view kWindowText = "30s";

// Hashes a package on a thread of its own while it arrives, so that a
// prehashed signature is checked without a second pass over the package
// once the transfer ends. It reads the download's own buffer, up to the end
// published last; the buffer may move only while the hasher is idle.
class BackgroundHash {
 public:
  explicit BackgroundHash(MinisignCheck check) : check_(std::move(check)), thread_([this] { run(); }) {}
  ~BackgroundHash() { close(); }
  BackgroundHash(const BackgroundHash&) = delete;
  BackgroundHash& operator=(const BackgroundHash&) = delete;

  // The buffer now starts at `data` and holds `size` bytes.
  void publish(const char* data, std::size_t size) {
    // Takes the new end of the whole buffer, not a piece; run works out the piece itself. With 100
    // bytes hashed, a size of 250 leaves it bytes 100 to 249.
    std::lock_guard guard(lock_);
    data_ = data;
    size_ = size;
    work_.notify_one();
  }
  // Waits until everything published is hashed.
  void wait_idle() {
    std::unique_lock guard(lock_);
    // Returns at once before the first publish, when both counts are zero.
    idle_.wait(guard, [this] { return hashed_ == size_; });
  }
  // Waits until everything published is hashed; the check is then complete.
  MinisignCheck& finished() {
    // Joining the thread makes its last writes to check_ visible to the caller, so the check can
    // be used without the lock. Nothing may be published afterwards, as no thread is left to hash
    // it.
    close();
    return check_;
  }

 private:
  // Runs twice when finished was called before the destructor; joinable is false the second time,
  // so the thread is joined once.
  void close() {
    {
      std::lock_guard guard(lock_);
      closed_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void run() {
    std::unique_lock guard(lock_);
    for (;;) {
      work_.wait(guard, [this] { return closed_ || hashed_ < size_; });
      // Closing does not cut the work short: with bytes still unhashed the loop goes on, and the
      // thread ends only when the two counts meet.
      if (hashed_ == size_) return;
      const std::string_view piece(data_ + hashed_, size_ - hashed_);
      // Hashing without the lock lets the transfer publish more bytes meanwhile.
      guard.unlock();
      check_.update(piece);
      guard.lock();
      // Adds the piece's own length, because size_ may have grown during the hashing; the rest is
      // then taken on the next turn and the waiter stays asleep.
      hashed_ += piece.size();
      if (hashed_ == size_) idle_.notify_one();
    }
  }

  MinisignCheck check_;
  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable idle_;
  // Guarded by lock_, as are the two counts and closed_. check_ is not: until the thread is
  // joined, run alone uses it.
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t hashed_ = 0;
  bool closed_ = false;
  // Declared last, so that everything run touches is constructed before the thread starts.
  std::thread thread_;
};

// The body of one download, filled on the transfer's thread and hashed
// beside it. Once stopped it reports nothing more, so a dropped attempt is
// silent.
class PackageSink : public network::BodySink {
 public:
  PackageSink(ChunkCallback on_chunk, std::unique_ptr<BackgroundHash> hash)
      : on_chunk_(std::move(on_chunk)), hash_(std::move(hash)) {}

  bool on_head(std::uint16_t status, const network::HeaderMap& headers) override {
    // Kept before the head is refused, since download reads it later to word the error.
    status_ = status;
    if (status < 200 || status >= 300) return false;
    if (auto length = headers.get("Content-Length")) {
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
      // Counts only if the whole header text is a number that fits: "1024" is taken, while "1024x"
      // or a value beyond 64 bits leaves the total unknown.
      if (ec == std::errc() && end == length->data() + length->size()) total_ = value;
    }
    if (!total_) return true;
    if (hash_) hash_->wait_idle();
    // The announced length is reserved up to 1 GiB, so a huge claim does not ask for that much
    // memory at once; a longer body still grows chunk by chunk.
    body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*total_, 1ull << 30)));
    return true;
  }
  bool on_chunk(std::string_view chunk) override {
    // Held across the callback as well, so stop waits for a chunk in progress and no report
    // follows once it returns. The callback must therefore not call stop or stopped on this sink,
    // which would deadlock.
    std::lock_guard guard(lock_);
    if (stopped_) return false;
    // An append beyond the capacity moves the buffer and frees the memory the hasher may be
    // reading. Within the capacity the published bytes stay put, and hashing can go on while new
    // ones are written behind them.
    if (hash_ && body_.size() + chunk.size() > body_.capacity()) hash_->wait_idle();
    body_.append(chunk);
    if (hash_) hash_->publish(body_.data(), body_.size());
    on_chunk_(chunk.size(), total_);
    return true;
  }
  bool stopped() const override {
    std::lock_guard guard(lock_);
    return stopped_;
  }
  void stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
  }
  std::uint16_t status() const { return status_; }
  // Needs the transfer ended and finished_hash called before it, as the move takes the buffer away
  // from the hasher.
  std::string take_body() { return std::move(body_); }
  // The check with the whole body hashed; none under a plain signature.
  MinisignCheck* finished_hash() { return hash_ ? &hash_->finished() : nullptr; }

 private:
  ChunkCallback on_chunk_;
  mutable std::mutex lock_;
  bool stopped_ = false;
  std::uint16_t status_ = 0;
  std::optional<std::uint64_t> total_;
  std::string body_;
  // Ends before the body it reads.
  std::unique_ptr<BackgroundHash> hash_;
};

// Stops the transfer when the download task is dropped.
struct StopOnDrop {
  std::shared_ptr<PackageSink> sink;
  // Runs at ordinary returns of download too, where the transfer is already over.
  ~StopOnDrop() { sink->stop(); }
};

network::HttpClient download_client() {
  network::HttpClient::Settings settings;
  settings.user_agent = std::string(kUserAgent);
  return network::HttpClient(std::move(settings));
}

std::vector<std::pair<std::string, std::string>> download_headers(const UpdateRecord& record) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : record.headers) {
    if (name != "Accept") headers.emplace_back(name, value);
  }
  headers.emplace_back("Accept", "application/octet-stream");
  return headers;
}

// What the progress callback and the window watcher share in one attempt.
struct AttemptState {
  std::atomic<bool> started{false};
  std::atomic<std::uint64_t> received{0};
  runtime::Notify done;
};

// Owns its record and shares the rest, so nothing here points into attempt's frame; download
// borrows the record from this frame.
runtime::Task<void> run_download(UpdateRecord record, ChunkCallback on_chunk, std::shared_ptr<AttemptState> state,
                                 std::shared_ptr<std::optional<Result<std::string>>> out) {
  *out = co_await download(record, std::move(on_chunk));
  // Signalled after the result is stored, so whoever wakes finds it there.
  state->done.notify_one();
}

ChunkCallback progress_callback(std::shared_ptr<AttemptState> state, EventChannel channel) {
  return [state = std::move(state), channel = std::move(channel)](std::uint64_t length,
                                                                  std::optional<std::uint64_t> total) {
    // exchange gives back the old value, so the first chunk alone sends Started, just before its
    // own Progress. A source that fails before any chunk sends neither.
    if (!state->started.exchange(true)) send_event(channel, DownloadEvent::started(total));
    state->received.fetch_add(length);
    send_event(channel, DownloadEvent::progress(length));
  };
}

runtime::Task<Result<std::string>> attempt(const UpdateRecord& record, const EventChannel& channel, std::uint64_t floor,
                                           runtime::Duration window) {
  auto state = std::make_shared<AttemptState>();
  auto out = std::make_shared<std::optional<Result<std::string>>>();
  runtime::TaskHandle<void> running =
      runtime::spawn_owned(run_download(record, progress_callback(state, channel), state, out));
  std::uint64_t window_start = 0;
  for (;;) {
    auto waited = co_await runtime::timeout(window, state->done.notified());
    // The task may finish just as the window runs out; a stored result then wins over the timeout
    // and is not judged by its last few bytes.
    if (waited.ok() || out->has_value()) break;
    const std::uint64_t received = state->received.load();
    // Counts this window alone. With 3 MiB after the first window and 3.5 MiB after the second,
    // moved is 524288, which fails the first pass despite the good start.
    const std::uint64_t moved = received - window_start;
    if (moved < floor) co_return Error(fmt::format("only {} bytes in {}", moved, kWindowText));
    window_start = received;
  }
  co_return std::move(**out);
}

std::unique_ptr<BackgroundHash> hash_for(Result<MinisignCheck>& check) {
  // A prehashed check is moved out of the caller's result, which must not be used for checking
  // afterwards; a plain or failed one stays there for the end of download.
  if (!check.ok() || !check->prehashed()) return nullptr;
  return std::make_unique<BackgroundHash>(std::move(check).value());
}

}  // namespace

std::string DownloadEvent::to_json_string() const {
  switch (kind) {
    case Kind::Started:
      // Doubled braces are fmt's escape for a single one; the null form is not formatted and so
      // has them single.
      return content_length ? fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})", *content_length)
                            : std::string(R"({"event":"Started","data":{"contentLength":null}})");
    case Kind::Progress:
      return fmt::format(R"({{"event":"Progress","data":{{"chunkLength":{}}}}})", chunk_length);
    case Kind::Finished:
      return R"({"event":"Finished"})";
    case Kind::Installing:
      return R"({"event":"Installing"})";
  }
  return {};
}

void send_event(const EventChannel& channel, const DownloadEvent& event) {
  if (channel) (void)channel(event.to_json_string());
}

std::vector<std::string> download_sources(std::string_view url) {
  const UpdaterConfig config = current_config();
  std::string_view rest = url;
  if (rest.starts_with(config.mirror_prefix_1)) {
    rest.remove_prefix(config.mirror_prefix_1.size());
  } else if (rest.starts_with(config.mirror_prefix_2)) {
    rest.remove_prefix(config.mirror_prefix_2.size());
  }
  std::vector<std::string> sources{std::string(url)};
  // Tested after one mirror prefix is taken off, so a mirrored release URL qualifies as well.
  // Anything else remains its own single source, prefix included.
  if (!rest.starts_with(config.code_host_prefix)) return sources;
  for (std::string candidate :
       {config.mirror_prefix_1 + std::string(rest), config.mirror_prefix_2 + std::string(rest), std::string(rest)}) {
    auto parsed = boost::urls::parse_uri(candidate);
    if (!parsed) continue;
    const std::string text(parsed->buffer());
    // Drops the form the caller passed in, which already stands first: a mirror 1 URL yields
    // itself, mirror 2 and the plain URL.
    if (std::find(sources.begin(), sources.end(), text) == sources.end()) sources.push_back(text);
  }
  return sources;
}

Status verify(const UpdateRecord& record, std::string_view bytes) {
  return verify_minisign(record.pubkey, record.signature, bytes);
}

runtime::Task<Result<std::string>> download(const UpdateRecord& record, ChunkCallback on_chunk) {
  // A key or signature the check cannot use fails the attempt only once the
  // body is in, as the check at the end would.
  Result<MinisignCheck> check = MinisignCheck::begin(record.pubkey, record.signature);
  auto sink = std::make_shared<PackageSink>(std::move(on_chunk), hash_for(check));
  StopOnDrop stop_on_drop{sink};
  Status sent = co_await download_client().stream(record.download_url, download_headers(record), sink);
  // Looked at before `sent`, because a refused head may also end the stream with an error, and the
  // status says more. Zero means that no head arrived.
  if (sink->status() != 0 && (sink->status() < 200 || sink->status() >= 300)) {
    co_return Error(fmt::format("Download request failed with status: {}", network::status_text(sink->status())));
  }
  if (!sent.ok()) co_return std::move(sent).error();
  // Has to come before take_body: it waits until the hasher has stopped reading the buffer.
  MinisignCheck* hashed = sink->finished_hash();
  std::string body = sink->take_body();
  if (hashed) {
    QN_CO_CHECK(hashed->finish(body));
    co_return body;
  }
  // Reached with a plain signature or an unusable key or signature, the cases in which hash_for
  // left the check in place.
  if (!check.ok()) co_return std::move(check).error();
  QN_CO_CHECK(check->finish(body));
  co_return body;
}

runtime::Task<Result<std::string>> download_package(const UpdateRecord& record, EventChannel channel) {
  const UpdaterConfig config = current_config();
  const std::vector<std::string> sources = download_sources(record.download_url);
  std::optional<Error> last_error;
  // The floor is the outer loop, so a slow source is accepted only after all sources have had a
  // try at the higher floor. Three sources make up to six attempts, and a bad signature moves on
  // just as a network failure does.
  for (std::uint64_t floor : {kFirstPassFloor, kSecondPassFloor}) {
    for (const std::string& source : sources) {
      QN_LOG_INFO(LogCategory::System, "Downloading update v{} from {}", record.version, source);
      UpdateRecord copy = record;
      copy.download_url = source;
      auto got = co_await attempt(copy, channel, floor, config.progress_window);
      if (got.ok()) {
        send_event(channel, DownloadEvent::finished());
        co_return got;
      }
      QN_LOG_WARN(LogCategory::System, "Update download from {} failed: {:#}", source, got.error());
      last_error = std::move(got).error();
    }
  }
  if (last_error) co_return std::move(*last_error);
  co_return Error("no update download source");
}

}  // namespace updater
