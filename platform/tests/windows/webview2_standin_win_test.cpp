// The WebView2 windows through the stand-in runtime (standins/webview2_runtime)
// and the Chromium that scripts/windows/with-chromium runs beside the test:
// the client's own lookup finds the stand-in, the pages load from the app's
// scheme and the stand-in's rules hold. The pages are reached through the
// same DevTools endpoint.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/known_folders.hpp"
#include "platform/windows/ui_loop.hpp"
#include "platform/windows/webview2_windows.hpp"
#include "webview2_runtime/devtools_link.hpp"

namespace platform::webview2 {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using webview2_standin::DevToolsLink;

// Generous: the first page of a fresh Chromium under a busy machine.
constexpr auto kPatience = 90s;

constexpr char kPage[] = R"html(<!doctype html>
<html><head><title>Quenor</title></head>
<body style="margin:0;background:#1f6feb;color:#fff;font:28px sans-serif">
<h1 style="margin:40px">Quenor through the stand-in runtime</h1>
<script>window.webkit.messageHandlers.quenor.postMessage("hello");</script>
</body></html>)html";

// Each message the page delivers is sent back, so a test sees it arrive.
constexpr char kEcho[] = R"js(window.__QUENOR_IPC__ = {
  __deliver(data) { window.webkit.messageHandlers.quenor.postMessage("echo:" + data); },
};)js";

fs::path standin_folder() {
  return platform::current_exe_dir().value().parent_path() / "standins" / "webview2-runtime";
}

// What the loaded stand-in reports: the rules broken so far and how many of
// its objects are alive.
struct StandinReport {
  std::string broken;
  long live = -1;
};

StandinReport standin_report() {
  StandinReport report;
  HMODULE dll = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
  if (!dll) return {"the stand-in runtime is not loaded", -1};
  auto broken =
      reinterpret_cast<int (*)(char*, int)>(reinterpret_cast<void*>(::GetProcAddress(dll, "StandinBrokenRules")));
  auto live = reinterpret_cast<long (*)()>(reinterpret_cast<void*>(::GetProcAddress(dll, "StandinLiveObjects")));
  if (!broken || !live) return {"the stand-in runtime has no test exports", -1};
  std::string text(static_cast<std::size_t>(broken(nullptr, 0)) + 1, '\0');
  text.resize(static_cast<std::size_t>(broken(text.data(), static_cast<int>(text.size()))));
  return {text, live()};
}

// Lines the window's hooks write, read by the test thread.
class Inbox {
 public:
  void add(std::string line) { add({std::move(line)}); }
  // Together: a waiter woken by the first sees the others too.
  void add(std::initializer_list<std::string> lines) {
    std::lock_guard guard(lock_);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    changed_.notify_all();
  }
  // Waits until `line` has come `times` times.
  bool wait_for(const std::string& line, int times = 1, std::chrono::seconds bound = kPatience) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return count_locked(line) >= times; });
  }
  // Waits for a line starting with `prefix` and returns it.
  std::optional<std::string> wait_starting(const std::string& prefix, std::chrono::seconds bound = kPatience) {
    std::unique_lock guard(lock_);
    std::optional<std::string> found;
    changed_.wait_for(guard, bound, [&] {
      for (const auto& line : lines_) {
        if (line.starts_with(prefix)) found = line;
      }
      return found.has_value();
    });
    return found;
  }
  int count(const std::string& line) {
    std::lock_guard guard(lock_);
    return count_locked(line);
  }
  bool any_starting(const std::string& prefix) {
    std::lock_guard guard(lock_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const auto& line) { return line.starts_with(prefix); });
  }
  std::string all() {
    std::lock_guard guard(lock_);
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
  }

 private:
  int count_locked(const std::string& line) const {
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The page through the DevTools endpoint the stand-in uses.
class DevTools {
 public:
  DevTools() {
    const char* endpoint = std::getenv("QUENOR_TEST_WEBVIEW2_DEVTOOLS");
    std::promise<std::string> ready;
    DevToolsLink::Handlers handlers;
    handlers.ready = [&ready](const std::string&, const std::string& error) { ready.set_value(error); };
    handlers.event = [](const std::string&, const json::object&, const std::string&) {};
    handlers.closed = [] {};
    link_ = DevToolsLink::open(
        endpoint ? endpoint : "", [](std::function<void()> work) { work(); }, std::move(handlers));
    error_ = ready.get_future().get();
  }
  ~DevTools() { link_->close(); }
  const std::string& error() const { return error_; }

  json::object call(std::string method, json::object params, std::string session = "") {
    auto answer = std::make_shared<std::promise<json::object>>();
    link_->call(std::move(method), std::move(params), std::move(session),
                [answer](const json::object& result, const std::string& error) {
                  answer->set_value(error.empty() ? result : json::object{{"error", error}});
                });
    std::future<json::object> result = answer->get_future();
    if (result.wait_for(kPatience) != std::future_status::ready) return {{"error", "no answer"}};
    return result.get();
  }
  // Sent without waiting for an answer that may never come.
  void send(std::string method, json::object params, std::string session = "") {
    link_->call(std::move(method), std::move(params), std::move(session));
  }
  // The session of the stand-in's page showing the app's scheme.
  std::string page_session() {
    json::object targets = call("Target.getTargets", {});
    const json::value* infos = targets.if_contains("targetInfos");
    if (!infos) return "";
    for (const json::value& info : infos->as_array()) {
      const json::object& target = info.as_object();
      if (target.at("type").as_string() != "page") continue;
      if (std::string_view(target.at("url").as_string()).find(".webview2.test") == std::string_view::npos) continue;
      json::object attached = call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}});
      if (const json::value* session = attached.if_contains("sessionId")) return std::string(session->as_string());
    }
    return "";
  }
  // The page's value of `expression`, as JSON text; a promise is waited for.
  std::string evaluate(const std::string& session, const std::string& expression) {
    json::object result = call(
        "Runtime.evaluate",
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}, {"userGesture", true}}, session);
    const json::value* value = result.if_contains("result");
    if (!value || !value->is_object()) return json::serialize(result);
    const json::value* inner = value->as_object().if_contains("value");
    return inner ? json::serialize(*inner) : "undefined";
  }

 private:
  std::shared_ptr<DevToolsLink> link_;
  std::string error_;
};

// The client's window system and one window on a loop thread of their own,
// as the client runs them; the hooks write to the inbox.
class WindowRun {
 public:
  struct Setup {
    bool fixed_folder = true;
    bool serve = true;
    // The window's listener reloads the page when its process ended, as
    // the client's shell does.
    bool reload_on_process_end = true;
  };

  explicit WindowRun(Setup setup) : setup_(setup) {
    if (setup_.fixed_folder) {
      ::_wputenv_s(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", standin_folder().wstring().c_str());
    } else {
      ::_wputenv_s(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"");
    }
    data_ = fs::temp_directory_path() / fmt::format("quenor-webview-{}", ::GetCurrentProcessId());
    std::promise<std::string> opened;
    loop_ = std::thread([this, &opened] {
      if (!ui::open()) {
        opened.set_value("the loop did not open");
        return;
      }
      opened.set_value(make());
      ui::run();
    });
    made_ = opened.get_future().get();
  }

  ~WindowRun() {
    window_.reset();
    ui::invoke([this] { system_.reset(); });
    ui::quit();
    loop_.join();
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  const std::string& made() const { return made_; }
  Inbox& inbox() { return inbox_; }

  // Builds the window "main" from the calling thread, as the client does.
  std::string build() {
    WindowOptions options;
    options.label = "main";
    options.title = "Quenor";
    options.visible = true;
    options.initialization_script = kEcho;
    Result<std::shared_ptr<Window>> built = system_->build(options);
    if (!built.ok()) return fmt::format("{:#}", built.error());
    window_ = std::dynamic_pointer_cast<WebWindow>(*built);
    window_->on_event([this](WindowEvent& event) {
      auto* ended = std::get_if<PageProcessEnded>(&event);
      if (!ended) return;
      inbox_.add("ended: " + ended->reason);
      if (setup_.reload_on_process_end) (void)window_->reload();
    });
    return "";
  }
  WebWindow& window() { return *window_; }

  // On the loop thread, waiting for it.
  template <class F>
  auto on_loop(F body) {
    std::optional<decltype(body())> answer;
    ui::invoke([&] { answer = body(); });
    return *answer;
  }

  // The window, its webview and then the system are let go of on the loop
  // thread; the stand-in's release check runs there before this returns.
  void release_all_on_loop() {
    (void)window_->destroy();
    window_.reset();
    ui::invoke([this] { system_.reset(); });
    ui::invoke([] {});
  }
  // The same, with the system's last reference dropped on this thread.
  void release_system_here() {
    (void)window_->destroy();
    window_.reset();
    std::shared_ptr<WebViewWindowSystem> system;
    ui::invoke([&] { system.swap(system_); });
    system.reset();
    ui::invoke([] {});
  }

 private:
  std::string make() {
    WebSettings settings;
    settings.scheme = "tarnwell-app";
    settings.data_dir = data_;
    if (setup_.serve) {
      settings.serve = [](std::string_view path) {
        SchemeReply reply;
        reply.status = path == "/" ? 200 : 404;
        reply.content_type = "text/html; charset=utf-8";
        reply.body = path == "/" ? kPage : "";
        return reply;
      };
    }
    settings.webview_failed = [this](std::string_view label, const Error& error) {
      inbox_.add(fmt::format("failed: {}: {:#}", label, error));
    };
    settings.webview_note = [this](std::string_view label, std::string_view note) {
      inbox_.add(fmt::format("note: {}: {}", label, note));
    };
    settings.open_link = [this](std::string_view label, std::string_view uri) {
      inbox_.add(fmt::format("link: {}: {}", label, uri));
    };
    Result<std::shared_ptr<WebViewWindowSystem>> made = WebViewWindowSystem::make(settings);
    if (!made.ok()) return fmt::format("{:#}", made.error());
    system_ = *made;
    system_->on_page_message([this](const std::shared_ptr<WebWindow>&, PageMessage message) {
      inbox_.add({"page: " + message.text,
                  fmt::format("from: {} {}", message.page_uri, message.app_origin ? "app" : "other")});
    });
    return "";
  }

  Setup setup_;
  fs::path data_;
  std::thread loop_;
  std::string made_;
  Inbox inbox_;
  std::shared_ptr<WebViewWindowSystem> system_;
  std::shared_ptr<WebWindow> window_;
};

// Builds the window and waits for its page's first message; empty when it came.
std::string loaded(WindowRun& run) {
  if (!run.made().empty()) return run.made();
  if (std::string built = run.build(); !built.empty()) return built;
  if (!run.inbox().wait_for("page: hello")) return "no page message:\n" + run.inbox().all();
  return "";
}

HWND main_window() { return ::FindWindowW(L"QuenorWebWindow", L"Quenor"); }
HWND view_window(HWND main) { return ::FindWindowExW(main, nullptr, L"QuenorWebView2StandinView", nullptr); }

class PlatformWebViewStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUENOR_TEST_WEBVIEW2_DEVTOOLS")) {
      GTEST_SKIP() << "no Chromium beside the test: run it through scripts/windows/with-chromium";
    }
  }
};

TEST_F(PlatformWebViewStandinTest, TheAppPageLoadsAndItsScriptRoundTripsAMessage) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  EXPECT_EQ(run.inbox().count("from: tarnwell-app://localhost/ app"), 1) << run.inbox().all();
  run.window().post_message("back");
  ASSERT_TRUE(run.inbox().wait_for("page: echo:back")) << run.inbox().all();

  DevTools devtools;
  ASSERT_EQ(devtools.error(), "");
  std::string page = devtools.page_session();
  ASSERT_NE(page, "");
  EXPECT_EQ(devtools.evaluate(page, "location.href"), "\"https://localhost.tarnwell-app.webview2.test/\"");
  EXPECT_EQ(devtools.evaluate(page, "document.querySelector('h1').textContent"),
            "\"Quenor through the stand-in runtime\"");
  HWND main = run.on_loop([] { return main_window(); });
  ASSERT_NE(main, nullptr);
  EXPECT_NE(view_window(main), nullptr);

  run.release_all_on_loop();
  StandinReport report = standin_report();
  EXPECT_EQ(report.broken, "");
  EXPECT_EQ(report.live, 0);
  EXPECT_FALSE(run.inbox().any_starting("failed:")) << run.inbox().all();
}

// A browser process that ended took the environment with it: the reload
// makes the environment and the webview again, on a browser started anew.
TEST_F(PlatformWebViewStandinTest, AnEndedBrowserProcessMakesTheEnvironmentAndWebviewAgain) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  {
    DevTools devtools;
    ASSERT_EQ(devtools.error(), "");
    devtools.send("Browser.close", {});
    ASSERT_TRUE(run.inbox().wait_for("ended: ended with the webview's browser process")) << run.inbox().all();
  }
  ASSERT_TRUE(run.inbox().wait_for("page: hello", 2)) << run.inbox().all();
  run.window().post_message("again");
  ASSERT_TRUE(run.inbox().wait_for("page: echo:again")) << run.inbox().all();
  run.release_all_on_loop();
  EXPECT_EQ(standin_report().broken, "");
  EXPECT_EQ(standin_report().live, 0);
}

TEST_F(PlatformWebViewStandinTest, AnEndedRenderProcessReloadsThePage) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  DevTools devtools;
  ASSERT_EQ(devtools.error(), "");
  std::string page = devtools.page_session();
  ASSERT_NE(page, "");
  devtools.send("Page.crash", {}, page);
  ASSERT_TRUE(run.inbox().wait_for("ended: exited")) << run.inbox().all();
  ASSERT_TRUE(run.inbox().wait_for("page: hello", 2)) << run.inbox().all();
  EXPECT_EQ(standin_report().broken, "");
}

// Raised again and again while a page is busy: a reload would lose the page.
TEST_F(PlatformWebViewStandinTest, AnUnresponsivePageIsOnlyLogged) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  DevTools devtools;
  ASSERT_EQ(devtools.error(), "");
  std::string page = devtools.page_session();
  ASSERT_NE(page, "");
  devtools.send("Runtime.evaluate",
                {{"expression",
                  "window.__stalled = true; const end = Date.now() + 9000; "
                  "while (Date.now() < end) {}"}},
                page);
  ASSERT_TRUE(run.inbox().wait_for("note: main: the page's process is not responding")) << run.inbox().all();
  run.window().post_message("after");
  ASSERT_TRUE(run.inbox().wait_for("page: echo:after")) << run.inbox().all();
  EXPECT_EQ(run.inbox().count("page: hello"), 1) << run.inbox().all();
  EXPECT_FALSE(run.inbox().any_starting("ended:")) << run.inbox().all();
  EXPECT_EQ(devtools.evaluate(page, "window.__stalled"), "true");
}

// The installed runtime's lookup: the stand-in registered under the user's
// EdgeUpdate ClientState entry in a folder named after its version.
struct RegisteredRuntime {
  const char* name;
  const char* version;
  const char* made;
};

void PrintTo(const RegisteredRuntime& runtime, std::ostream* out) { *out << runtime.version; }

class PlatformWebViewStandinRuntimeTest : public PlatformWebViewStandinTest,
                                          public ::testing::WithParamInterface<RegisteredRuntime> {};

TEST_P(PlatformWebViewStandinRuntimeTest, OnlyRuntimesFrom110AreTaken) {
  const RegisteredRuntime& runtime = GetParam();
  fs::path folder = fs::temp_directory_path() / "quenor-edge" / runtime.version;
  fs::create_directories(folder / "EBWebView" / "x64");
  fs::copy_file(standin_folder() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", fs::copy_options::overwrite_existing);
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                              0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::wstring value = folder.wstring();
  ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);

  WindowRun run({.fixed_folder = false});
  EXPECT_EQ(run.made(), runtime.made);
  if (!run.made().empty()) return;
  ASSERT_EQ(run.build(), "");
  ASSERT_TRUE(run.inbox().wait_for("page: hello")) << run.inbox().all();
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PlatformWebViewStandinRuntimeTest,
    ::testing::Values(RegisteredRuntime{"Runtime109", "109.0.1518.78",
                                        "the WebView2 runtime is missing; install the Microsoft Edge WebView2 Runtime "
                                        "and start Quenor again: runtime 109.0.1518.78 is older than 110.0.1587.40"},
                      RegisteredRuntime{"Runtime110", "110.0.1587.40", ""}),
    [](const ::testing::TestParamInfo<RegisteredRuntime>& info) { return std::string(info.param.name); });

// Nothing answers the app's scheme: the page's load fails, and says so.
TEST_F(PlatformWebViewStandinTest, AFailedPageLoadIsReported) {
  WindowRun run({.serve = false});
  ASSERT_EQ(run.made(), "");
  ASSERT_EQ(run.build(), "");
  ASSERT_TRUE(run.inbox().wait_for("failed: main: the app's page could not be loaded: unknown error"))
      << run.inbox().all();
}

// Posted before the first navigation has even started: it waits for the
// app's page instead of going to about:blank.
TEST_F(PlatformWebViewStandinTest, AMessagePostedBeforeThePageLoadsReachesIt) {
  WindowRun run({});
  ASSERT_EQ(run.made(), "");
  ASSERT_EQ(run.build(), "");
  run.window().post_message("early");
  ASSERT_TRUE(run.inbox().wait_for("page: echo:early")) << run.inbox().all();
}

// WebView2's objects belong to the window thread: dropping the system's
// last reference elsewhere still lets go of them there.
TEST_F(PlatformWebViewStandinTest, TheWebviewsObjectsAreReleasedOnTheWindowThread) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  run.release_system_here();
  StandinReport report = standin_report();
  EXPECT_EQ(report.broken, "");
  EXPECT_EQ(report.live, 0);
}

TEST_F(PlatformWebViewStandinTest, APageScriptThatCannotBeAddedIsReported) {
  // Read when the environment is made, which the first window starts.
  ::_putenv_s("QUENOR_TEST_WEBVIEW2_FAULTS", "AddScriptToExecuteOnDocumentCreated");
  WindowRun run({});
  ASSERT_EQ(run.made(), "");
  ASSERT_EQ(run.build(), "");
  std::optional<std::string> failed = run.inbox().wait_starting("failed: ");
  ASSERT_TRUE(failed) << run.inbox().all();
  EXPECT_TRUE(failed->starts_with("failed: main: the page's message bridge could not be added")) << *failed;
  EXPECT_EQ(run.inbox().count("page: hello"), 0);
}

// After Alt-Tab the keystrokes go to the page, not to the host window.
TEST_F(PlatformWebViewStandinTest, ActivatingTheWindowGivesTheWebviewTheFocus) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  auto [main, view, focused] = run.on_loop([] {
    HWND main = main_window();
    HWND view = view_window(main);
    ::SetFocus(main);
    ::SendMessageW(main, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    return std::tuple{main, view, ::GetFocus()};
  });
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(focused, view) << "the focus stayed with " << (focused == main ? "the host window" : "another window");
}

// On a monitor of 144 DPI the webview fills the new client area and draws
// at 1.5 device pixels per CSS pixel.
TEST_F(PlatformWebViewStandinTest, AfterADpiChangeTheWebviewFillsTheClientAreaAtTheNewScale) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  auto [client, view] = run.on_loop([] {
    HWND main = main_window();
    RECT suggested{100, 80, 1000, 720};
    ::SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    ::GetClientRect(main, &client);
    RECT view{};
    HWND child = view_window(main);
    ::GetWindowRect(child, &view);
    ::MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&view), 2);
    return std::pair{client, view};
  });
  EXPECT_EQ(fmt::format("{},{},{},{}", view.left, view.top, view.right, view.bottom),
            fmt::format("{},{},{},{}", client.left, client.top, client.right, client.bottom));

  DevTools devtools;
  ASSERT_EQ(devtools.error(), "");
  std::string page = devtools.page_session();
  ASSERT_NE(page, "");
  // The page takes the stand-in's change on a DevTools connection of its own.
  double ratio = 0;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    ratio = json::parse(devtools.evaluate(page, "window.devicePixelRatio")).to_number<double>();
    if (ratio == 1.5) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(ratio, 1.5);
  EXPECT_EQ(devtools.evaluate(page, "window.innerWidth"), std::to_string(std::lround(client.right / 1.5)));
}

// A page's new window: a web address goes to the system's browser, any
// other is refused; no window opens and the app's page stays.
struct NewWindowCase {
  const char* name;
  const char* script;
  const char* line;
};

void PrintTo(const NewWindowCase& asked, std::ostream* out) { *out << asked.name; }

class PlatformWebViewStandinNewWindowTest : public PlatformWebViewStandinTest,
                                            public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(PlatformWebViewStandinNewWindowTest, OpensNoWindowAndHandsOnlyWebAddressesOn) {
  const NewWindowCase& asked = GetParam();
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  DevTools devtools;
  ASSERT_EQ(devtools.error(), "");
  std::string page = devtools.page_session();
  ASSERT_NE(page, "");
  devtools.evaluate(page, asked.script);
  ASSERT_TRUE(run.inbox().wait_for(asked.line)) << run.inbox().all();
  EXPECT_FALSE(run.inbox().any_starting("link: main: tarnwell-app:")) << run.inbox().all();

  // The stand-in closes a handled window's page: the opened one ends closed.
  EXPECT_EQ(devtools.evaluate(page, R"js(new Promise((resolve) => {
      const check = () => (!window.__opened || window.__opened.closed ? resolve(true) : setTimeout(check, 50));
      check();
    }))js"),
            "true");
  EXPECT_EQ(devtools.evaluate(page, "location.href"), "\"https://localhost.tarnwell-app.webview2.test/\"");
  EXPECT_EQ(run.inbox().count("page: hello"), 1) << run.inbox().all();
  run.release_all_on_loop();
  StandinReport report = standin_report();
  EXPECT_EQ(report.broken, "");
  EXPECT_EQ(report.live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PlatformWebViewStandinNewWindowTest,
    ::testing::Values(
        NewWindowCase{"WindowOpen", "window.__opened = window.open('https://example.test/releases?tab=1'); true",
                      "link: main: https://example.test/releases?tab=1"},
        NewWindowCase{"BlankTargetLink",
                      "const link = document.createElement('a'); link.href = 'http://example.test/manual'; "
                      "link.target = '_blank'; document.body.append(link); link.click(); true",
                      "link: main: http://example.test/manual"},
        NewWindowCase{"AppPage", "window.__opened = window.open('/other'); true",
                      "note: main: a new window for tarnwell-app://localhost/other was refused"}),
    [](const ::testing::TestParamInfo<NewWindowCase>& info) { return std::string(info.param.name); });

// The client answers no permission request of its pages (they reach the
// clipboard and notifications through the shell's plugins): each is left
// at the runtime's default, which grants nothing.
TEST_F(PlatformWebViewStandinTest, APagesPermissionRequestsAreLeftUngranted) {
  WindowRun run({});
  ASSERT_EQ(loaded(run), "");
  DevTools devtools;
  ASSERT_EQ(devtools.error(), "");
  std::string page = devtools.page_session();
  ASSERT_NE(page, "");
  EXPECT_EQ(devtools.evaluate(page, "Notification.requestPermission()"), "\"default\"");
  EXPECT_EQ(devtools.evaluate(page, "Notification.permission"), "\"default\"");
  EXPECT_EQ(devtools.evaluate(page, "navigator.clipboard.readText().then(() => 'read', (error) => error.name)"),
            "\"NotAllowedError\"");
  run.release_all_on_loop();
  StandinReport report = standin_report();
  EXPECT_EQ(report.broken, "");
  EXPECT_EQ(report.live, 0);
}

}  // namespace
}  // namespace platform::webview2
