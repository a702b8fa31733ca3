#include "standins/service/service_api.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "json/decode.hpp"
#include "platform/known_folders.hpp"
#include "platform/pipe_name.hpp"
#include "platform/private_fs.hpp"
#include "service-ipc/management.hpp"
#include "service-ipc/reply_records.hpp"
#include "service-ipc/response.hpp"
#include "standins/service/approved_cores.hpp"

namespace service_standin {
namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace ipc = tarnwell_service_ipc;
namespace {

template <class T>
ApiReply reply(std::uint16_t code, std::string message, std::optional<T> data) {
  return ApiReply{200, ipc::Response<T>{code, std::move(message), std::move(data)}.to_json()};
}

template <class T>
ApiReply ok(T data) {
  return reply<T>(kOk, "ok", std::move(data));
}

ApiReply refused(std::uint16_t code, std::string message) {
  return reply<ipc::NoData>(code, std::move(message), std::nullopt);
}

// A destination is one plain name inside the runtime folder.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

Status write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) return Error(fmt::format("failed to write {}", path.string()));
  return {};
}

}  // namespace

ServiceApi::ServiceApi(asio::any_io_executor executor, ipc::ServiceLayout layout, TestSupport support)
    : executor_(executor), layout_(std::move(layout)), support_(std::move(support)), core_(executor) {}

asio::awaitable<ApiReply> ServiceApi::handle(ApiRequest request) {
  support_.log_request(request.method, request.path, request.headers, request.body);
  if (auto fault = support_.take_fault(request.path)) {
    if (fault->delay.count() > 0) {
      asio::steady_timer wait(executor_, fault->delay);
      co_await wait.async_wait(asio::use_awaitable);
    }
    if (fault->body) co_return ApiReply{200, *fault->body};
    if (fault->code) co_return reply<json::JsonValue>(*fault->code, fault->message, fault->data);
  }
  co_return co_await dispatch(request);
}

asio::awaitable<ApiReply> ServiceApi::dispatch(const ApiRequest& request) {
  using Credentials = ipc::OwnerCredentials;
  const std::string& path = request.path;
  if (path == "/magic") co_return ApiReply{200, "ok"};
  if (path == "/version") co_return ok(support_.protocol());
  if (path == "/installation") co_return installation(request);
  if (path == "/status") {
    co_return co_await authenticated<ipc::NoData>(
        request, false,
        [this](const Credentials&, std::optional<ipc::NoData>) -> asio::awaitable<ApiReply> { co_return status(); });
  }
  if (path == "/clash/logs" || path == "/clash/log-snapshot") {
    const bool snapshot = path == "/clash/log-snapshot";
    co_return co_await authenticated<ipc::NoData>(
        request, false, [this, snapshot](const Credentials&, std::optional<ipc::NoData>) -> asio::awaitable<ApiReply> {
          ipc::LogLines lines(core_.logs().begin(), core_.logs().end());
          if (!snapshot) co_return ok(std::move(lines));
          std::string text;
          for (const std::string& line : lines) text += line + "\n";
          co_return ok(std::move(text));
        });
  }
  if (path == "/clash/start") {
    co_return co_await authenticated<ipc::StartClashRequest>(
        request, false,
        [this](const Credentials& credentials,
               std::optional<ipc::StartClashRequest> start) -> asio::awaitable<ApiReply> {
          if (!start) co_return refused(kBadRequest, "start request has no payload");
          co_return co_await start_core(credentials, std::move(*start));
        });
  }
  if (path == "/clash/stop") {
    co_return co_await authenticated<ipc::NoData>(
        request, true, [this](const Credentials&, std::optional<ipc::NoData>) -> asio::awaitable<ApiReply> {
          co_await core_.stop();
          session_.reset();
          desired_updated_at_ = unix_millis();
          co_return reply<ipc::NoData>(kOk, "ok", std::nullopt);
        });
  }
  if (path == "/clash/stage-runtime") {
    co_return co_await authenticated<ipc::RuntimeBundle>(
        request, true,
        [this](const Credentials&, std::optional<ipc::RuntimeBundle> bundle) -> asio::awaitable<ApiReply> {
          if (!bundle) co_return refused(kBadRequest, "stage request has no payload");
          co_return stage_runtime(*bundle);
        });
  }
  if (path == "/clash/runtime-file") {
    co_return co_await authenticated<ipc::RuntimeFileRequest>(
        request, true,
        [this](const Credentials&, std::optional<ipc::RuntimeFileRequest> file) -> asio::awaitable<ApiReply> {
          if (!file) co_return refused(kBadRequest, "runtime-file request has no payload");
          co_return runtime_file(*file);
        });
  }
  if (path == "/system-proxy") {
    co_return co_await authenticated<ipc::MacosProxyConfig>(
        request, true,
        [this](const Credentials&, std::optional<ipc::MacosProxyConfig> proxy) -> asio::awaitable<ApiReply> {
          proxy_ = proxy;
          co_return ok(ipc::ProxyApplyOutcome{ipc::ProxyApplyOutcome::Kind::Applied, ""});
        });
  }
  if (path == "/writer") {
    co_return co_await authenticated<ipc::WriterConfig>(
        request, false,
        [this](const Credentials&, std::optional<ipc::WriterConfig> writer) -> asio::awaitable<ApiReply> {
          writer_ = writer;
          co_return reply<ipc::NoData>(kOk, "ok", std::nullopt);
        });
  }
  co_return ApiReply{404, ipc::Response<ipc::NoData>{kNotFound, "no such endpoint", std::nullopt}.to_json()};
}

template <class P, class Handler>
asio::awaitable<ApiReply> ServiceApi::authenticated(const ApiRequest& request, bool needs_session, Handler handler) {
  auto parsed = json::parse(request.body);
  if (!parsed.ok() || !parsed->is_object()) co_return refused(kBadRequest, "request body is not a JSON object");
  ipc::OwnerCredentials credentials;
  std::optional<ipc::OwnerSessionProof> proof;
  std::optional<P> payload;
  if (parsed->as_object().contains("session")) {
    auto body = json::from_text<ipc::AuthenticatedSessionRequest<P>>(request.body);
    if (!body.ok()) co_return refused(kBadRequest, body.error().message());
    credentials = std::move(body->credentials);
    proof = body->session;
    payload = std::move(body->payload);
  } else {
    auto body = json::from_text<ipc::AuthenticatedRequest<P>>(request.body);
    if (!body.ok()) co_return refused(kBadRequest, body.error().message());
    credentials = std::move(body->credentials);
    payload = std::move(body->payload);
  }
  if (auto refusal = authenticate(credentials, request.peer)) co_return refused(refusal->code, refusal->message);
  if (needs_session) {
    if (auto refusal = check_session(proof)) co_return refused(refusal->code, refusal->message);
  }
  co_return co_await handler(credentials, std::move(payload));
}

std::optional<ServiceApi::Refusal> ServiceApi::authenticate(const ipc::OwnerCredentials& credentials,
                                                            const platform::PipePeer& peer) {
  const auto* windows = std::get_if<ipc::WindowsOwner>(&credentials.identity.value);
  if (windows == nullptr || windows->sid != peer.user_sid) {
    return Refusal{kUnauthorized, "owner identity does not match the caller"};
  }
  if (!credentials.token) return Refusal{kUnauthorized, "owner token is required"};
  auto [known, first] = owner_tokens_.try_emplace(windows->sid, *credentials.token);
  if (!first && known->second != *credentials.token) return Refusal{kUnauthorized, "owner token does not match"};
  const fs::path data_dir(credentials.app_data_dir);
  std::error_code ec;
  auto owner = data_dir.is_absolute() && fs::is_directory(data_dir, ec) ? platform::path_owner_sid(data_dir)
                                                                        : Result<std::string>(Error("not a folder"));
  if (!owner.ok() || *owner != peer.user_sid) {
    return Refusal{kAppDataNotOwned, "app data directory does not belong to the caller"};
  }
  return std::nullopt;
}

std::optional<ServiceApi::Refusal> ServiceApi::check_session(const std::optional<ipc::OwnerSessionProof>& proof) const {
  if (!proof) return Refusal{kUnauthorized, "owner session proof is required"};
  if (!session_) return Refusal{kUnauthorized, "no owner session is active"};
  if (proof->generation < session_->generation) return Refusal{kSessionSuperseded, "another owner session took over"};
  if (proof->generation != session_->generation || proof->token != session_->token) {
    return Refusal{kUnauthorized, "owner session proof does not match"};
  }
  return std::nullopt;
}

ApiReply ServiceApi::installation(const ApiRequest& request) const {
  auto requirements = json::from_text<std::vector<ipc::CoreRequirement>>(request.body);
  if (!requirements.ok()) return refused(kBadRequest, requirements.error().message());
  ipc::InstallationStatus status;
  auto digest_header = request.headers.find("X-Service-Digest");
  if (digest_header != request.headers.end() && digest_header->second == "true") {
    auto own = platform::current_exe_path();
    if (own.ok()) status.service_sha256 = ipc::management::file_sha256(*own).value_or(std::string());
  }
  status.protocol = support_.protocol();
  for (const ipc::CoreRequirement& requirement : *requirements) {
    auto availability = support_.availability_of(requirement.name).value_or(inspect_core(layout_, requirement.name));
    status.cores.push_back(ipc::CoreInspection{requirement.name, availability});
  }
  status.core_busy = core_.running();
  return ok(std::move(status));
}

asio::awaitable<ApiReply> ServiceApi::start_core(const ipc::OwnerCredentials& credentials,
                                                 ipc::StartClashRequest start) {
  const std::string name = protocol_name_of(fs::path(start.runtime.core_path));
  auto availability = support_.availability_of(name).value_or(inspect_core(layout_, name));
  if (availability.kind != ipc::CoreAvailability::Kind::Ready) {
    co_return refused(kCoreNotApproved, fmt::format("core {} is not approved", name));
  }
  if (core_.running()) co_await core_.stop();
  const fs::path runtime = layout_.runtime / credentials.identity.pipe_id();
  std::error_code ec;
  fs::create_directories(runtime, ec);
  for (const ipc::RuntimeAsset& asset : start.runtime.assets) {
    if (!plain_name(asset.destination)) co_return refused(kBadRequest, "asset destination is not a plain name");
    fs::copy_file(asset.source, runtime / asset.destination, fs::copy_options::overwrite_existing, ec);
    if (ec) co_return refused(kCoreStartFailed, fmt::format("failed to copy {}: {}", asset.source, ec.message()));
  }
  const fs::path config = runtime / "config.yaml";
  if (auto written = write_text(config, start.runtime.yaml); !written.ok()) {
    co_return refused(kCoreStartFailed, written.error().message());
  }
  auto pipe = platform::pipe_path(ipc::core_pipe_name(credentials.identity));
  if (!pipe.ok()) co_return refused(kCoreStartFailed, pipe.error().message());
  platform::ProcessCommand command;
  command.program = installed_core_path(layout_, name);
  command.args = {"-d", runtime.string(), "-f", config.string(), "-ext-ctl-pipe", pipe->string()};
  if (auto started = core_.start(std::move(command)); !started.ok()) {
    const bool busy = started.error().message() == "another Service or Sidecar owns core execution";
    co_return refused(busy ? kCoreExecutionUnavailable : kCoreStartFailed, started.error().chain());
  }
  runtime_dir_ = runtime;
  core_path_ = start.runtime.core_path;
  const auto* windows = std::get_if<ipc::WindowsOwner>(&credentials.identity.value);
  session_ = Session{++generation_, start.proposed_session_token, windows ? windows->sid : ""};
  desired_updated_at_ = unix_millis();
  co_return ok(ipc::StartClashResult{{session_->generation}, {}});
}

ApiReply ServiceApi::stage_runtime(const ipc::RuntimeBundle& bundle) {
  using Outcome = ipc::StageRuntimeOutcome;
  using Rejection = ipc::StageRejection;
  if (!core_.running() || !runtime_dir_) {
    return ok(Outcome{Outcome::Kind::RestartRequired, "", {Rejection::Kind::CoreNotRunning, ""}});
  }
  if (bundle.core_path != core_path_) {
    return ok(Outcome{Outcome::Kind::RestartRequired, "", {Rejection::Kind::CorePathChanged, ""}});
  }
  const fs::path config = *runtime_dir_ / "config.yaml";
  if (auto written = write_text(config, bundle.yaml); !written.ok()) {
    return ok(
        Outcome{Outcome::Kind::RestartRequired, "", {Rejection::Kind::RuntimeUnwritable, written.error().message()}});
  }
  return ok(Outcome{Outcome::Kind::Staged, config.string(), {}});
}

ApiReply ServiceApi::runtime_file(const ipc::RuntimeFileRequest& request) const {
  using Outcome = ipc::RuntimeFileOutcome;
  if (!runtime_dir_ || !plain_name(request.destination)) return ok(Outcome{});
  const fs::path path = *runtime_dir_ / request.destination;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return ok(Outcome{});
  // Only the asked-for chunk is read: geo databases run to tens of MiB.
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return ok(Outcome{});
  const std::uint64_t offset = std::min<std::uint64_t>(request.offset, size);
  std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(support_.chunk_size(), size - offset)), '\0');
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  chunk.resize(static_cast<std::size_t>(in.gcount()));
  Outcome outcome{Outcome::Kind::Chunk, "", size, std::nullopt};
  ipc::management::to_hex(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(), outcome.hex);
  auto written = fs::last_write_time(path, ec);
  if (!ec) {
    auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    outcome.mtime_ns =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  }
  return ok(std::move(outcome));
}

ApiReply ServiceApi::status() const {
  ipc::ServiceStatusSnapshot snapshot;
  snapshot.is_active = session_.has_value();
  if (session_) snapshot.active_generation = session_->generation;
  snapshot.service_state = ipc::ServiceLifecycleState::Running;
  snapshot.core_pid = core_.pid();
  snapshot.core_started_at = core_.started_at();
  snapshot.last_core_exit_reason = core_.last_exit_reason();
  snapshot.restart_count = core_.restart_count();
  snapshot.last_recovery_at = core_.last_recovery_at();
  snapshot.desired_core_should_be_running = session_.has_value();
  snapshot.desired_generation = generation_;
  snapshot.desired_updated_at = desired_updated_at_;
  return ok(std::move(snapshot));
}

}  // namespace service_standin
