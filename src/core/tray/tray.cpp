/*
 * Turns settings, profiles and run state into the tray's icon, tooltip and menu, and applies them
 * on the host's main thread. A refresh looks the tray up, gathers its inputs in a coroutine, hands
 * a job to run_on_main and waits for the answer on a one-shot channel. watch_core_state keeps
 * no_core_, which the icon and menu refreshes read to show a stopped core. update_part and
 * update_menu_and_icon chain the single refreshes. lock_ is held just long enough to copy or
 * replace a shared member, not across a wait.
 */
#include "core/tray/tray.hpp"

#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"
#include "core/tray/icon/builtin_icon.hpp"
#include "i18n/i18n.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "platform/image.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"
#include "utils/dirs.hpp"
#include "utils/read_file.hpp"

namespace tray {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::tray";

bool tun_capable() { return runstate::RunState::global().view().tun_capable(); }

// A start or a profile switch passes through "not running" for a moment, as
// the home page's alert allows for too.
constexpr auto kCoreSettle = std::chrono::milliseconds(1500);

// A stopped core with an operation in flight does not count as down, so a restart under way is not
// reported.
bool core_down() {
  const runstate::RunStateView view = runstate::RunState::global().view();
  return view.mode == runstate::RunningMode::NotRunning && !view.op_in_flight;
}

// Runs `job` on the host's main thread and waits for its status.
runtime::Task<Status> on_main(std::shared_ptr<platform::TrayHost> host, std::function<Status()> job) {
  auto [sender, receiver] = runtime::oneshot::channel<Status>();
  // std::function needs a copyable callable, so the sender sits behind a shared pointer. The job
  // runs only while the slot is full and the slot is emptied afterwards: it runs at most once,
  // which jobs that move out of their captures rely on.
  auto slot = std::make_shared<std::optional<runtime::oneshot::Sender<Status>>>(std::move(sender));
  Status dispatched = host->run_on_main([slot, job = std::move(job)] {
    if (*slot) (void)std::move(**slot).send(job());
    slot->reset();
  });
  // After a refused dispatch nothing would send, so this must return before the wait.
  if (!dispatched.ok()) co_return dispatched;
  // There are two layers: the outer result tells whether an answer came, the inner status is what
  // the job returned.
  Result<Status> answer = co_await receiver.receive();
  if (!answer.ok()) co_return Error("the main thread dropped the tray change");
  co_return std::move(*answer);
}

struct IconState {
  bool custom;
  std::string_view name;
};

// TUN goes before system proxy, and that before the common state. Only the chosen state's flag
// counts: with TUN on and usable but tun_tray_icon off, the built-in picture is used even if
// sysproxy_tray_icon is on.
IconState icon_state(const IKestrin& settings, bool capable) {
  if (settings.enable_tun_mode.value_or(false) && capable) return {settings.tun_tray_icon.value_or(false), "tun"};
  if (settings.enable_system_proxy.value_or(false)) return {settings.sysproxy_tray_icon.value_or(false), "sysproxy"};
  return {settings.common_tray_icon.value_or(false), "common"};
}

// Takes the name by value, since a coroutine's parameters must last across its waits. A missing
// file and a failed read both give nullopt, which tray_picture answers with the built-in icon.
runtime::Task<std::optional<std::string>> custom_picture(std::string name) {
  Result<std::optional<std::string>> path = dirs::find_target_icons(name);
  if (!path.ok() || !*path) co_return std::nullopt;
  std::string file = **path;
  auto read = [file] { return help::read_file(file); };
  // The read goes to the blocking pool so that it does not hold up a runtime worker.
  Result<std::string> bytes = co_await runtime::RuntimeHandle::current().spawn_blocking(std::move(read));
  if (!bytes.ok()) co_return std::nullopt;
  co_return std::move(*bytes);
}

}  // namespace

Tray& Tray::global() {
  static Tray tray;
  return tray;
}

void Tray::set_host(std::shared_ptr<platform::TrayHost> host) {
  std::lock_guard lock(lock_);
  host_ = std::move(host);
}

// Returns a copy, so callers use the host without holding lock_.
std::shared_ptr<platform::TrayHost> Tray::host() const {
  std::lock_guard lock(lock_);
  return host_;
}

void Tray::set_lightweight_probe(std::function<bool()> probe) {
  std::lock_guard lock(lock_);
  lightweight_ = std::move(probe);
}

// Goes through host(), which takes lock_; the mutex is not recursive, so this must not be called
// with it held. Gives null without a host as well as without a tray.
std::shared_ptr<platform::Tray> Tray::find_tray() const {
  auto tray_host = host();
  return tray_host ? tray_host->find(kTrayId) : nullptr;
}

std::optional<std::pair<std::string, std::string>> Tray::node_of(std::string_view id) const {
  std::lock_guard lock(lock_);
  return node_names(nodes_, id);
}

// The profile stays "None" when none is current, when the uid is unknown and when the item has no
// name. TUN reads "on" only if it is both enabled and usable.
std::string tooltip_text(const IKestrin& settings, const IProfiles& profiles, bool capable) {
  auto on_off = [](bool on) { return on ? "on" : "off"; };
  std::string profile = "None";
  if (profiles.current) {
    Result<const PrfItem*> item = profiles.get_item(profiles.current->view());
    if (item.ok() && (*item)->name) profile = (*item)->name->str();
  }
  return "Quenor " + std::string(kAppVersion) + "\n" + std::string(i18n::translate("tray.tooltip.systemProxy")) + ": " +
         on_off(settings.enable_system_proxy.value_or(false)) + "\n" +
         std::string(i18n::translate("tray.tooltip.tun")) + ": " +
         on_off(settings.enable_tun_mode.value_or(false) && capable) + "\n" +
         std::string(i18n::translate("tray.tooltip.profile")) + ": " + profile;
}

// Settings are read before the first wait and not after it, but the reference must still be valid
// when the task starts to run. A custom file that was read but cannot be decoded is an error, with
// no fallback.
runtime::Task<Result<platform::RgbaImage>> tray_picture(const IKestrin& settings, bool capable) {
  IconState state = icon_state(settings, capable);
  std::optional<std::string> custom;
  if (state.custom) custom = co_await custom_picture(std::string(state.name));
  co_return platform::decode_image(custom ? std::string_view(*custom) : builtin_icon());
}

// The weights add up to 100, so white stays 255. A pixel (200, 100, 50, 255) gives (6000 + 5900 +
// 550) / 100 = 124 for each colour and 255 * 3 / 5 = 153 for alpha. An incomplete last pixel is
// left as it is.
platform::RgbaImage no_core_picture(platform::RgbaImage picture) {
  for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
    std::uint8_t* pixel = picture.rgba.data() + at;
    const auto grey = static_cast<std::uint8_t>((pixel[0] * 30 + pixel[1] * 59 + pixel[2] * 11) / 100);
    pixel[0] = pixel[1] = pixel[2] = grey;
    pixel[3] = static_cast<std::uint8_t>(pixel[3] * 3 / 5);
  }
  return picture;
}

void Tray::watch_core_state() {
  // The number moves even when nothing else is done, which is what cancels a pending task. If the
  // core stops (1) and runs again after 400 ms (2), the second call returns below, and the first
  // task wakes, sees 2 instead of 1 and ends without greying the icon.
  const std::uint64_t change = core_watch_.fetch_add(1) + 1;
  const bool down = core_down();
  if (down == no_core_.load()) return;
  // The caller may be on a thread without a runtime; the global one then runs the task. The task
  // keeps a plain this, so the Tray must outlive it, as the static instance does.
  std::optional<runtime::RuntimeHandle> handle = runtime::RuntimeHandle::try_current();
  (handle ? *handle : runtime::RuntimeHandle::global()).spawn([this, change, down]() -> runtime::Task<void> {
    if (down) co_await runtime::sleep(kCoreSettle);
    // A later change decides in its own turn.
    if (core_watch_.load() != change || core_down() != down) co_return;
    // The flag must change before the refresh, which reads it. The exchange lets only the task
    // that really changes it log and refresh.
    if (no_core_.exchange(down) == down) co_return;
    QN_LOG_INFO(LogCategory::Tray, "tray shows the core {}", down ? "stopped" : "running");
    co_await update_menu_and_icon();
  });
}

// No configuration gives nullopt; one without a usable list gives an empty order. Entries without
// a string name take no position: A, a nameless one, B gives A 0 and B 1. A repeated name keeps
// its last position: A, B, A gives A 2 and B 1.
std::optional<GroupOrder> group_order_of(const std::optional<yaml::Mapping>& runtime_config) {
  if (!runtime_config) return std::nullopt;
  GroupOrder order;
  const yaml::YamlValue* groups = runtime_config->find(std::string_view("proxy-groups"));
  if (!groups || !groups->is_sequence()) return order;
  std::size_t position = 0;
  for (const yaml::YamlValue& group : groups->as_sequence()) {
    const yaml::Mapping* entry = group.if_mapping();
    const yaml::YamlValue* name = entry ? entry->find(std::string_view("name")) : nullptr;
    if (!name || !name->is_string()) continue;
    order.insert_or_assign(name->as_string().str(), position++);
  }
  return order;
}

// Unlike the refreshes, this fails without a host, and also when the picture cannot be decoded. It
// sets neither menu nor tooltip, so a refresh has to follow.
runtime::Task<Status> Tray::create_tray_from_handle(bool left_click_menu,
                                                    std::function<void(const platform::TrayIconEvent&)> on_icon_event,
                                                    std::function<void(std::string_view)> on_menu_event) {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘初始化");
    co_return Status{};
  }
  QN_LOG_INFO(LogCategory::Tray, "正在从AppHandle创建系统托盘");
  auto tray_host = host();
  if (!tray_host) co_return Error("no tray host");
  Draft<IKestrin> kestrin = co_await Config::kestrin();
  // Held in a local so that the value outlives the wait on tray_picture, which takes it by
  // reference.
  auto settings = kestrin.latest();
  Result<platform::RgbaImage> picture = co_await tray_picture(*settings, tun_capable());
  if (!picture.ok()) co_return std::move(picture).error();
  if (no_core_.load()) *picture = no_core_picture(std::move(*picture));
  platform::TrayOptions options;
  options.id = std::string(kTrayId);
  options.icon = std::move(*picture);
  options.menu_on_left_click = left_click_menu;
  options.on_icon_event = std::move(on_icon_event);
  options.on_menu_event = std::move(on_menu_event);
  // Shared to keep the lambda copyable; the options are moved out on its single run.
  auto shared = std::make_shared<platform::TrayOptions>(std::move(options));
  std::function<Status()> create = [tray_host, shared]() -> Status {
    Result<std::shared_ptr<platform::Tray>> created = tray_host->create(std::move(*shared));
    if (!created.ok()) return std::move(created).error();
    return Status{};
  };
  co_return co_await on_main(tray_host, std::move(create));
}

// The shared pointer keeps the settings alive across the waits. A picture that cannot be decoded
// is returned as an error, while a failure to set it is only logged and still gives success.
runtime::Task<Status> Tray::update_icon(std::shared_ptr<const IKestrin> settings) {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘图标更新");
    co_return Status{};
  }
  auto tray = find_tray();
  if (!tray) {
    QN_LOG_WARN(LogCategory::Tray, "Failed to update tray icon: tray not found");
    co_return Status{};
  }
  Result<platform::RgbaImage> picture = co_await tray_picture(*settings, tun_capable());
  if (!picture.ok()) co_return std::move(picture).error();
  if (no_core_.load()) *picture = no_core_picture(std::move(*picture));
  auto shared = std::make_shared<platform::RgbaImage>(std::move(*picture));
  std::function<Status()> set_icon = [tray, shared] { return tray->set_icon(std::move(*shared)); };
  Status set = co_await on_main(host(), std::move(set_icon));
  if (!set.ok()) QN_LOG_ERROR(LogCategory::Tray, "{}", set.error().message());
  co_return Status{};
}

runtime::Task<void> Tray::update_tooltip() {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘提示更新");
    co_return;
  }
  Draft<IKestrin> kestrin = co_await Config::kestrin();
  Draft<IProfiles> profiles = co_await Config::profiles();
  // Uses the latest values, drafts included, whereas update_part gives the icon the committed
  // settings.
  std::string text = tooltip_text(*kestrin.latest(), *profiles.latest(), tun_capable());
  auto tray = find_tray();
  if (!tray) {
    QN_LOG_WARN(LogCategory::Tray, "Failed to update tray tooltip: tray not found");
    co_return;
  }
  std::function<Status()> set_tooltip = [tray, text] { return tray->set_tooltip(text); };
  Status set = co_await on_main(host(), std::move(set_tooltip));
  if (!set.ok()) QN_LOG_ERROR(LogCategory::Tray, "{}", set.error().message());
}

runtime::Task<Status> Tray::update_menu() {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘菜单更新");
    co_return Status{};
  }
  co_return co_await rebuild_menu(true);
}

// Has no exiting check of its own: update_menu and update_part check before they call it.
runtime::Task<Status> Tray::rebuild_menu(bool include_proxy_groups) {
  auto tray = find_tray();
  if (!tray) {
    QN_LOG_WARN(LogCategory::Tray, "Failed to update tray menu: tray not found");
    co_return Status{};
  }
  std::optional<mihomo::Proxies> proxies;
  std::optional<GroupOrder> order;
  if (include_proxy_groups) {
    Draft<IKestrin> kestrin = co_await Config::kestrin();
    auto settings = kestrin.latest();
    // An unset mode counts as enabled; only "disable" leaves the groups out.
    bool disabled =
        settings->tray_proxy_groups_display_mode && settings->tray_proxy_groups_display_mode->view() == "disable";
    if (!disabled) {
      if (auto client = handle::Handle::global().mihomo()) {
        runtime::Task<Result<mihomo::Proxies>> query = client->get_proxies();
        // The limit keeps a core that does not answer from holding the menu back. On a timeout, an
        // error or a missing client, proxies stays empty and the menu is built all the same.
        Result<mihomo::Proxies> answer = co_await runtime::timeout(std::chrono::seconds(1), std::move(query));
        if (answer.ok()) proxies = std::move(*answer);
      }
      Draft<IRuntime> runtime_layer = co_await Config::runtime();
      order = group_order_of(runtime_layer.latest()->config);
    }
  }
  Draft<IClashTemp> clash = co_await Config::clash();
  Draft<IKestrin> kestrin = co_await Config::kestrin();
  Draft<IProfiles> profiles = co_await Config::profiles();

  auto [sender, receiver] = runtime::oneshot::channel<Status>();
  auto slot = std::make_shared<std::optional<runtime::oneshot::Sender<Status>>>(std::move(sender));
  // The core's proxies come back here to be freed off the main thread: many
  // thousand of them take it milliseconds.
  auto spent = std::make_shared<std::optional<mihomo::Proxies>>();
  // Mutable because order and proxies are moved out, so the job is good for one run only.
  auto job = [this, tray, slot, spent, include_proxy_groups, clash, kestrin, profiles, order = std::move(order),
              proxies = std::move(proxies)]() mutable {
    // The latest values as they stand now, on the main thread.
    auto settings = kestrin.latest();
    auto clash_value = clash.latest();
    auto profiles_value = profiles.latest();
    std::function<bool()> probe;
    {
      // The probe is copied under the lock and called after it is released, so a probe that comes
      // back to this Tray does not deadlock.
      std::lock_guard lock(lock_);
      probe = lightweight_;
    }
    // The values are matched by position, so a change to the fields of MenuInputs must be repeated
    // here. The raw pointers stay valid because settings and profiles_value live until the job
    // ends.
    MenuInputs in{{clash_mode(*clash_value), settings->enable_system_proxy.value_or(false),
                   settings->enable_tun_mode.value_or(false), probe && probe(), include_proxy_groups, !no_core_.load()},
                  settings.get(),
                  profiles_value.get(),
                  std::move(order),
                  std::move(proxies),
                  tun_capable()};
    BuiltMenu built = create_tray_menu(in);
    Status set = tray->set_menu(std::move(built.menu));
    // The node record changes only with a menu that was accepted; after a failure node_of still
    // answers for the old menu. Menu events arrive on this same thread, so no click falls between
    // the two steps.
    if (set.ok()) {
      std::lock_guard lock(lock_);
      nodes_ = std::move(built.nodes);
    } else {
      QN_LOG_ERROR(LogCategory::Tray, "{}", set.error().message());
    }
    *spent = std::move(in.proxies);
    // The job lets go of its share before it answers, which leaves the coroutine with the last
    // one, so the proxies are freed there.
    spent.reset();
    // Success is sent even when set_menu failed; that failure shows only in the log.
    if (*slot) (void)std::move(**slot).send(Status{});
    slot->reset();
  };
  Status dispatched = host()->run_on_main(std::move(job));
  if (!dispatched.ok()) co_return Error("Failed to dispatch tray menu update: " + dispatched.error().message());
  Result<Status> answer = co_await receiver.receive();
  if (!answer.ok()) co_return Error("Tray menu update returned no result");
  if (!answer->ok()) co_return std::move(*answer);
  QN_LOG_DEBUG(LogCategory::Tray, "托盘菜单更新成功");
  co_return Status{};
}

// Leaves out the proxy groups and so does not query the core; they return with the next
// update_menu. The first error ends the sequence, but a missing tray is not an error, so the later
// steps still run.
runtime::Task<Status> Tray::update_part() {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘局部更新");
    co_return Status{};
  }
  Draft<IKestrin> kestrin = co_await Config::kestrin();
  // Taken before the menu's wait: the icon shows what was committed at this point, even if the
  // settings change meanwhile.
  auto committed = kestrin.committed();
  Status menu = co_await rebuild_menu(false);
  if (!menu.ok()) co_return menu;
  Status icon = co_await update_icon(committed);
  if (!icon.ok()) co_return icon;
  co_await update_tooltip();
  co_return Status{};
}

// Unlike update_part, a menu failure is logged and the icon still gets its turn.
runtime::Task<void> Tray::update_menu_and_icon() {
  Status menu = co_await update_menu();
  if (!menu.ok()) QN_LOG_ERROR(LogCategory::Tray, "{}", menu.error().message());
  Draft<IKestrin> kestrin = co_await Config::kestrin();
  Status icon = co_await update_icon(kestrin.committed());
  if (!icon.ok()) QN_LOG_ERROR(LogCategory::Tray, "{}", icon.error().message());
}

// Returns once the job is handed over, without waiting for it: the status covers the dispatch, and
// a failure of the change itself is only logged. Here a missing tray is an error.
Status Tray::set_menu_on_left_click(bool on) {
  auto tray = find_tray();
  if (!tray) return Error("Failed to get main tray");
  auto tray_host = host();
  return tray_host->run_on_main([tray, on] {
    Status set = tray->set_show_menu_on_left_click(on);
    if (!set.ok()) QN_LOG_ERROR(LogCategory::Tray, "{}", set.error().message());
  });
}

}  // namespace tray
