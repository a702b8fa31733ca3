// The plugin bodies pages call, through the bridge with the program's
// authority, against the recording desktop stand-in and loopback servers.
#include "app/bridge/plugins.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <fmt/format.h>

#include "app/bridge/tests/recording_page.hpp"
#include "app/context/testing/fixture_assets.hpp"
#include "app/context/testing/update_key_pair.hpp"
#include "error/testing/result_assertions.hpp"
#include "ipc/builder.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/testing/opened_record.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/testing/temp_home.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using network::testing::respond;
using network::testing::SubscriptionServer;

// A text as a JSON string, so a Windows path's backslashes are escaped.
std::string json_text(std::string_view text) { return boost::json::serialize(boost::json::string(text)); }

// Builds the argument object for commands that take just a path. json_text supplies the quotes, so
// the format has none: /a/b becomes {"path":"/a/b"}.
std::string path_args(const std::string& path) { return fmt::format(R"({{"path":{}}})", json_text(path)); }

// Reads in binary mode so line ends compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a new bridge over its own runtime, context and temporary folders. A test sends
// commands with call() and compares the complete JSON reply with ok() or failed().
class PluginsTest : public TempHomeTest {
 protected:
  void SetUp() override {
    // The base goes first because the paths below are built from `root`.
    TempHomeTest::SetUp();
    fs::create_directories(root / "platform" / "hooks");
    std::ofstream(root / "platform" / "hooks" / "desktop-standin").put('\n');
    // The configuration takes just the public half of a freshly made pair.
    auto config = app_context::app_config_with_update_key(app_context::testing::make_update_key_pair().pubkey);
    // The bridge and the plugin bodies share this one context, so both see the same configuration
    // and assets.
    auto context = std::make_shared<const app_context::AppContext>(
        app_context::build_on_own_thread(std::move(config), embedded::fixture_assets()).value());
    auto router = std::make_shared<const ipc::Router>(ipc::builder(runtime_.handle()).value().dispatcher, nullptr);
    bridge_ = make_bridge({context, router, runtime_.handle(), client_plugins(context)});
  }

  // Sends one command as a page would and returns the first message posted back. `args` is pasted
  // in as raw JSON, so it must already be valid. Each call has a page of its own, which is why the
  // fixed id 1 cannot mix up replies. The default PageOrigin names no windows, so window commands
  // end in "window not found".
  std::string call(std::string_view command, const std::string& args = "{}") {
    auto page = std::make_shared<bridge_testing::RecordingPage>();
    bridge_->receive(fmt::format(R"({{"id":1,"cmd":"{}","args":{}}})", command, args), PageOrigin{}, page);
    auto messages = page->wait_for(1);
    // An empty list means the wait ran out; this text matches no expected reply, so the comparison
    // fails and shows it.
    return messages.empty() ? "no answer" : messages.front();
  }

  fs::path desktop() const { return root / "platform" / "desktop"; }

  // Declared before bridge_ and so destroyed after it: the bridge and its router hold handles to
  // this runtime.
  runtime::Runtime runtime_ = runtime::testing::make_runtime(2);
  std::shared_ptr<PageBridge> bridge_;
};

// Takes `value` as raw JSON, so an expected text brings its own quotes: ok("true") is a boolean,
// ok(R"("a")") a text. failed() takes plain text and quotes it itself.
std::string ok(std::string_view value) { return fmt::format(R"({{"id":1,"ok":true,"value":{}}})", value); }
std::string failed(std::string_view text) {
  return fmt::format(R"({{"id":1,"ok":false,"error":{}}})", json_text(text));
}

TEST_F(PluginsTest, BodiesAnswerWithinTheirScopes) {
  // Started before any command runs, so that the addresses the opener passes on are recorded.
  auto opened = platform::testing::OpenedRecord::start({}, {"https"});
  QN_ASSERT_OK(opened);
  fs::create_directories(root / "files");
  std::ofstream(root / "files" / "sub.yaml", std::ios::binary) << "mixed-port: 7890\n";
  const std::string file = (root / "files" / "sub.yaml").string();
  // The second path does not exist but is handed over all the same. Reading it therefore gets past
  // the scope check and fails at opening, which tells "failed to open" apart from "forbidden
  // path".
  bridge_->files_dropped({file, (root / "none").string()});
  SubscriptionServer server;
  // The body is 16 bytes long, the Content-Length that the fetch row below expects.
  server.route("/ip", respond("{\"ip\":\"1.2.3.4\"}", 200, {{"Content-Type", "application/json"}}));
  // One command with its raw JSON arguments and the whole reply it must give, id included.
  struct Case {
    std::string command;
    std::string args;
    std::string expected;
  } cases[] = {
      {"plugin:app|name", "{}", ok(R"("Quenor")")},
      {"plugin:app|version", "{}", ok(R"("2.6.0")")},
      {"plugin:app|identifier", "{}", ok(R"("app.quenor.desktop")")},
      {"plugin:app|bundle_type", "{}", failed("plugin:app|bundle_type is not available on this platform")},
      {"plugin:fs|read_text_file", path_args(file), ok(R"("mixed-port: 7890\n")")},
      {"plugin:fs|read_text_file", R"({"path":"files/sub.yaml"})",
       failed("forbidden path: files/sub.yaml (not absolute)")},
      {"plugin:fs|read_text_file", path_args((root / "none").string()),
       failed("failed to open file at path: " + (root / "none").string())},
      {"plugin:fs|exists", path_args(file), ok("true")},
      {"plugin:fs|exists", path_args(fs::absolute("/no/such/file").string()), ok("false")},
      {"plugin:fs|open", R"({"path":"/etc/hostname","options":{"write":true}})",
       failed("opening a file for writing is not allowed: write")},
      {"plugin:fs|write_file", R"({"path":"/tmp/x"})", failed("Command plugin:fs|write_file not allowed by ACL")},
      {"plugin:opener|open_url", R"({"url":"mailto:someone@example.com"})",
       failed("url not allowed on the configured scope: mailto:someone@example.com")},
      {"plugin:opener|open_url", R"({"url":"https://example.com/releases"})", ok("null")},
      {"plugin:http|fetch", R"({"url":"ftp://example.com/file"})",
       failed("url not allowed on the configured scope: ftp://example.com/file")},
      {"plugin:http|fetch", R"({"url":"file:///etc/passwd"})",
       failed("url not allowed on the configured scope: file:///etc/passwd")},
      {"plugin:http|fetch", fmt::format(R"({{"url":"{}"}})", server.url("/ip")),
       ok(fmt::format(
           R"({{"status":200,"url":"{}","headers":[["Content-Type","application/json"],["Content-Length","16"]],"body":"{{\"ip\":\"1.2.3.4\"}}"}})",
           server.url("/ip")))},
      {"plugin:path|join", R"({"paths":["/data","profiles/../icons","a.png"]})", ok(R"("/data/icons/a.png")")},
      {"plugin:path|join", R"({"paths":[1]})", failed("every entry of `paths` is a text")},
      {"plugin:window|hide", "{}", failed("window not found: main")},
  };
  // EXPECT rather than ASSERT, so a failing row is reported with its command and the remaining
  // rows still run.
  for (const Case& test : cases) EXPECT_EQ(call(test.command, test.args), test.expected) << test.command << test.args;
  // The mailto address refused in an earlier row is absent: the scope check comes before anything
  // is opened.
  EXPECT_EQ((*opened)->lines(1), std::vector<std::string>{"https://example.com/releases"});
}

TEST_F(PluginsTest, PagesReadOnlyTheFilesTheUserHandedOver) {
  const fs::path files = root / "files";
  fs::create_directories(files / "chosen");
  // The files all hold the same text, so a reply differs only by whether the path was handed over.
  for (std::string_view name : {"dropped.yaml", "picked.yaml", "saved.yaml", "chosen/inner.yaml", "beside.yaml"})
    std::ofstream(files / name, std::ios::binary) << "proxies: []\n";
  fs::create_directories(home);
  // A file in the client's own home, tried again after each way of handing files over to show that
  // none of them opens it up.
  std::ofstream(home / ".encryption_key") << "secret key";
  auto read = [&](const fs::path& path) { return call("plugin:fs|read_text_file", path_args(path.string())); };
  // The refusal repeats the path exactly as the page gave it.
  auto refused = [](const fs::path& path) { return failed("forbidden path: " + path.string()); };
  EXPECT_EQ(read(home / ".encryption_key"), refused(home / ".encryption_key"));
  // A system file, absolute on either system (on Windows on the current drive).
  const fs::path system_file = fs::absolute("/proc/self/environ");
  EXPECT_EQ(read(system_file), refused(system_file));
  // The file exists and is still refused. The same read succeeds after the drop below, so the drop
  // is what grants it.
  EXPECT_EQ(read(files / "dropped.yaml"), refused(files / "dropped.yaml"));

  // A page announcing a drop of its own hands nothing over.
  EXPECT_EQ(call("plugin:event|emit", fmt::format(R"({{"event":"window://drag-drop","payload":{{"paths":[{}]}}}})",
                                                  json_text((home / ".encryption_key").string()))),
            ok("null"));
  // The emit was answered with null, yet the path stays forbidden: the grant comes from
  // files_dropped, not from the event of the same name.
  EXPECT_EQ(read(home / ".encryption_key"), refused(home / ".encryption_key"));

  // This page has to be attached before the drop, since it learns of the event as a listener and
  // not as a caller.
  auto page = std::make_shared<bridge_testing::RecordingPage>();
  bridge_->attach(page);
  bridge_->files_dropped({(files / "dropped.yaml").string()});
  // files_dropped does two things: it tells the attached page, checked here, and it makes the path
  // readable, checked next.
  EXPECT_EQ(page->wait_for(1),
            std::vector<std::string>{fmt::format(R"({{"event":"window://drag-drop","payload":{{"paths":[{}]}}}})",
                                                 json_text((files / "dropped.yaml").string()))});
  EXPECT_EQ(read(files / "dropped.yaml"), ok(R"("proxies: []\n")"));

  fs::create_directories(desktop());
  // One line answers one dialog, in order: the file picker gets picked.yaml, the folder picker
  // gets chosen, the save dialog gets saved.yaml.
  std::ofstream(desktop() / "answers") << (files / "picked.yaml").string() << "\n"
                                       << (files / "chosen").string() << "\n"
                                       << (files / "saved.yaml").string() << "\n";
  // The replies are ignored because the calls matter here for the paths they hand over. Their
  // order must follow the lines of the answers file.
  call("plugin:dialog|open", "{}");
  call("plugin:dialog|open", R"({"options":{"directory":true}})");
  call("plugin:dialog|save", "{}");
  // chosen/inner.yaml was never picked by itself; it reads because the folder above it was.
  for (std::string_view name : {"picked.yaml", "chosen/inner.yaml", "saved.yaml"})
    EXPECT_EQ(read(files / name), ok(R"("proxies: []\n")")) << name;
  // Picking single files grants nothing to their neighbours in the same folder.
  EXPECT_EQ(read(files / "beside.yaml"), refused(files / "beside.yaml"));
  // As text this path begins with the chosen folder, but the ".." leads out of it. A plain prefix
  // comparison would let it through.
  EXPECT_EQ(read(files / "chosen" / ".." / "beside.yaml"), refused(files / "chosen" / ".." / "beside.yaml"));
  EXPECT_EQ(read(home / ".encryption_key"), refused(home / ".encryption_key"));
}

// Both files are handed over, so the encoding is the one thing that separates the refusal from the
// answer.
TEST_F(PluginsTest, AHandedOverFileThatIsNotUtf8TextIsRefusedNamingIt) {
  const fs::path latin = root / "latin1.yaml";
  // In UTF-8 the byte E9 opens a three-byte sequence, and the newline after it cannot continue
  // one, so the text is invalid.
  std::ofstream(latin, std::ios::binary) << "name: caf\xe9\n";
  const fs::path text = root / "utf8.yaml";
  std::ofstream(text, std::ios::binary) << "name: caf\xc3\xa9\n";
  bridge_->files_dropped({latin.string(), text.string()});
  EXPECT_EQ(call("plugin:fs|read_text_file", path_args(latin.string())),
            failed(fmt::format("the file at path {} is not UTF-8 text", latin.string())));
  // The two bytes of the accented letter come back as they are, while the newline is escaped as
  // JSON requires.
  EXPECT_EQ(call("plugin:fs|read_text_file", path_args(text.string())), ok("\"name: caf\xc3\xa9\\n\""));
}

// What stands at a handed path is looked at before anything is read: a
// folder, a file above the limit (a sparse 200 MB one here) and, where the
// system has them, a FIFO and links leading out are refused naming the path.
TEST_F(PluginsTest, AHandedPathIsReadOnlyAsARegularFileWithinTheLimit) {
  const fs::path files = root / "files";
  fs::create_directories(files / "chosen" / "inner");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "secret.yaml", std::ios::binary) << "secret: 1\n";
  std::ofstream(files / "chosen" / "sub.yaml", std::ios::binary) << "proxies: []\n";
  {
    // Seeking to 199,999,999 and writing one byte makes the size exactly 200,000,000 without
    // writing the rest. The block closes the stream, so the file is complete before it is read.
    std::ofstream big(files / "big.yaml", std::ios::binary);
    big.seekp(200'000'000 - 1);
    big.put('\n');
  }
  std::ofstream(files / "handed.yaml", std::ios::binary) << "proxies: []\n";
  const fs::path folder = files / "chosen" / "inner";
  const fs::path big = files / "big.yaml";
  // Hands over the inner folder but not `chosen` itself, which is granted later through the
  // dialog.
  bridge_->files_dropped({big.string(), (files / "handed.yaml").string(), folder.string()});
  auto read = [&](const fs::path& path) { return call("plugin:fs|read_text_file", path_args(path.string())); };

  // The path is within scope, so the answer is about its kind and not "forbidden path".
  EXPECT_EQ(read(folder), failed("is a folder: " + folder.string()));
  // The limit is 64 MiB, 64 * 1024 * 1024 = 67108864 bytes. The message gives the real size beside
  // it.
  EXPECT_EQ(read(big), failed("file too large to read: " + big.string() + " (200000000 bytes, limit 67108864)"));
  // Shows that the path reads while it is still a plain file, which the link swap further down
  // relies on.
  EXPECT_EQ(read(files / "handed.yaml"), ok(R"("proxies: []\n")"));
#ifndef _WIN32
  // The desktop stand-in answers the dialog with the folder.
  fs::create_directories(desktop());
  std::ofstream(desktop() / "answers") << (files / "chosen").string() << "\n";
  call("plugin:dialog|open", R"({"options":{"directory":true}})");
  EXPECT_EQ(read(files / "chosen" / "sub.yaml"), ok(R"("proxies: []\n")"));

  const fs::path fifo = files / "chosen" / "pipe";
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so its
  // kind has to be found out first. ASSERT, because the next check means nothing without the FIFO.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read(fifo), failed("not a regular file: " + fifo.string()));

  // A link inside the chosen folder leading out of it.
  const fs::path leading_out = files / "chosen" / "link.yaml";
  // The link's own path lies in the chosen folder; its target does not. The target decides, and
  // the refusal names the link without revealing where it leads.
  fs::create_symlink(root / "outside" / "secret.yaml", leading_out);
  EXPECT_EQ(read(leading_out), failed("forbidden path: " + leading_out.string()));
  // A link to a file inside the folder reads what it leads to.
  const fs::path inside = files / "chosen" / "again.yaml";
  fs::create_symlink(files / "chosen" / "sub.yaml", inside);
  EXPECT_EQ(read(inside), ok(R"("proxies: []\n")"));

  // A handed file swapped for a link afterwards.
  const fs::path handed = files / "handed.yaml";
  // The path was handed over and has been read above. It stays the same as text but now leads to a
  // file nobody handed over, so the earlier grant must not carry over.
  fs::remove(handed);
  fs::create_symlink(root / "outside" / "secret.yaml", handed);
  EXPECT_EQ(read(handed), failed("forbidden path: " + handed.string()));

  // A file dropped through a link reads, as it did.
  const fs::path dropped_link = files / "dropped-link.yaml";
  // Here the link already stands when it is dropped, unlike the swapped file above.
  fs::create_symlink(files / "chosen" / "sub.yaml", dropped_link);
  bridge_->files_dropped({dropped_link.string()});
  EXPECT_EQ(read(dropped_link), ok(R"("proxies: []\n")"));
#endif
}

// Covers the open and close pair: options that could change a file are refused, and each
// successful open gives an id that is valid until it is closed.
TEST_F(PluginsTest, FilesOpenForReadingOnlyUntilClosed) {
  fs::create_directories(root / "files");
  const fs::path file = root / "files" / "sub.yaml";
  std::ofstream(file, std::ios::binary) << "mixed-port: 7890\n";
  const std::string missing = (root / "files" / "created.yaml").string();
  // Each option is refused although "read" is set beside it, and the message names the option at
  // fault.
  for (std::string_view option : {"write", "append", "truncate", "create", "createNew"}) {
    const std::string args =
        fmt::format(R"({{"path":{},"options":{{"read":true,"{}":true}}}})", json_text(missing), option);
    EXPECT_EQ(call("plugin:fs|open", args),
              failed(fmt::format("opening a file for writing is not allowed: {}", option)));
  }
  // Checked after all five refusals: none of them left a file behind.
  EXPECT_FALSE(fs::exists(missing));
  // Without options the file is opened for reading, so a missing one is an error and is not
  // created.
  EXPECT_EQ(call("plugin:fs|open", path_args(missing)), failed("failed to open file at path: " + missing));
  EXPECT_EQ(call("plugin:fs|open", path_args((root / "files").string())),
            failed("failed to open file at path: " + (root / "files").string()));
  EXPECT_EQ(call("plugin:fs|open", R"({"path":"files/sub.yaml"})"),
            failed("forbidden path: files/sub.yaml (not absolute)"));

  // "write" is present but false: it is the value that gets an option refused, not its mere
  // presence.
  const std::string read_only =
      fmt::format(R"({{"path":{},"options":{{"read":true,"write":false}}}})", json_text(file.string()));
  // Ids count up from 1, and opening the same file again gives a second, separate id.
  EXPECT_EQ(call("plugin:fs|open", read_only), ok("1"));
  EXPECT_EQ(call("plugin:fs|open", read_only), ok("2"));
  // The content is unchanged after two opens, so neither truncated the file.
  EXPECT_EQ(text_of(file), "mixed-port: 7890\n");
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":1})"), ok("null"));
  // A closed id is gone: closing it twice is an error, not a silent success.
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":1})"), failed("resource id 1 is invalid"));
  // The id must be a number. The text "2" is refused before anything is closed, so resource 2 is
  // still there for the next line.
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":"2"})"), failed("missing required argument `rid`"));
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":2})"), ok("null"));
}

TEST_F(PluginsTest, FetchSendsBasicAuthAndGoesThroughTheGivenProxyWithItsLogin) {
  SubscriptionServer origin;
  origin.route("/private", respond("secret"));
  // The custom header and the login travel in the same request, to show that neither displaces the
  // other.
  const std::string direct = call(
      "plugin:http|fetch",
      fmt::format(R"({{"url":"{}","headers":{{"X-Probe":"1"}},"basicAuth":{{"username":"me","password":"pa:ss"}}}})",
                  origin.url("/private")));
  EXPECT_NE(direct.find(R"("status":200)"), std::string::npos) << direct;
  EXPECT_NE(direct.find(R"("body":"secret")"), std::string::npos) << direct;
  // ASSERT, because the lines below index the first request.
  ASSERT_EQ(origin.requests().size(), 1u);
  // This is base64 of "me:pa:ss". The colon inside the password is kept, as only the first colon
  // ends the user name.
  EXPECT_EQ(origin.requests()[0].header("Authorization"), "Basic bWU6cGE6c3M=");
  EXPECT_EQ(origin.requests()[0].header("X-Probe"), "1");

  // The proxy answers the absolute-form request itself, as a forwarding
  // proxy hands back the origin's answer.
  SubscriptionServer proxy;
  // The route is the full address because that is the target a client sends to an HTTP proxy,
  // where an origin would see just /via.
  proxy.route("http://example.com/via", respond("proxied"));
  const std::string via =
      call("plugin:http|fetch", fmt::format(R"({{"url":"http://example.com/via","proxy":{{"url":"http://127.0.0.1:{}",)"
                                            R"("basicAuth":{{"username":"p","password":"q"}}}}}})",
                                            proxy.port()));
  EXPECT_NE(via.find(R"("body":"proxied")"), std::string::npos) << via;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://example.com/via");
  // Base64 of "p:q". The proxy's login goes into its own header, apart from an Authorization meant
  // for the origin.
  EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), "Basic cDpx");

  // Sent as given, the line break in the value would begin a second header. The reply names the
  // header and is not a connection error.
  EXPECT_EQ(call("plugin:http|fetch", R"({"url":"http://127.0.0.1:9/","headers":{"X":"a\r\nInjected: 1"}})"),
            failed("invalid header `X`"));
}

TEST_F(PluginsTest, ClipboardGoesToTheDesktop) {
  EXPECT_EQ(call("plugin:clipboard-manager|read_text"), failed("the clipboard holds no text"));
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", R"({"text":"vmess://abc"})"), ok("null"));
  EXPECT_EQ(call("plugin:clipboard-manager|read_text"), ok(R"("vmess://abc")"));
  // Reads through the platform call and not the plugin, which shows that the text really left the
  // bridge.
  EXPECT_EQ(platform::clipboard_text().value(), "vmess://abc");
}

TEST_F(PluginsTest, DialogsGoToTheDesktop) {
  fs::create_directories(desktop());
  // One line answers one dialog: "|" separates several chosen paths, the empty line is a dialog
  // closed without a choice and gives null, and "cancel" makes the message box answer false.
  std::ofstream(desktop() / "answers") << "/home/u/a.yaml|/home/u/b.yaml\n\n/home/u/out.zip\ncancel\n";
  EXPECT_EQ(
      call(
          "plugin:dialog|open",
          R"({"options":{"title":"Import","multiple":true,"filters":[{"name":"Profiles","extensions":["yaml","yml"]}]}})"),
      ok(R"(["/home/u/a.yaml","/home/u/b.yaml"])"));
  EXPECT_EQ(call("plugin:dialog|open", R"({"options":{"directory":true}})"), ok("null"));
  EXPECT_EQ(call("plugin:dialog|save", R"({"options":{"defaultPath":"backup.zip"}})"), ok(R"("/home/u/out.zip")"));
  EXPECT_EQ(call("plugin:dialog|message", R"({"message":"Really?","title":"Quenor","buttons":"OkCancel"})"),
            ok("false"));
  // The missing text is noticed before the desktop is asked, so this call leaves no line in the
  // record below.
  EXPECT_EQ(call("plugin:dialog|message", R"({"title":"Quenor"})"), failed("missing required text argument `message`"));
  // Four lines for five calls, in call order. An option that was not given shows as an empty title
  // or is left out.
  EXPECT_EQ(text_of(desktop() / "dialogs"),
            "open title=Import filter=Profiles:yaml,yml multiple\n"
            "open title= directory\n"
            "save title= default=backup.zip\n"
            "message title=Quenor text=Really?\n");
}

}  // namespace
}  // namespace bridge
