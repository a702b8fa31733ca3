/*
 * Answers the local server's questions from the client's live state: settings and port are looked
 * up anew on each call, while window requests go to the desktop and scheme links to the resolver.
 */
#include "app/server_hooks.hpp"

#include "app/deep_link.hpp"
#include "config/config.hpp"
#include "config/mixed_port.hpp"

namespace app {
namespace {

class ClientHooks final : public server::ServerHooks {
 public:
  explicit ClientHooks(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

  runtime::Task<std::optional<std::string>> pac_file_content() override {
    Draft<IKestrin> settings = co_await Config::kestrin();
    // Reads the committed settings, so an edit still in draft is not served. Unset gives nullopt;
    // a text that is set but empty is still returned.
    const std::optional<TriStr>& pac = settings.committed()->pac_file_content;
    if (!pac) co_return std::nullopt;
    co_return std::string(pac->view());
  }

  runtime::Task<std::uint16_t> current_mixed_port() override { co_return co_await mixed_port::current_mixed_port(); }

  void restore_window() override { desktop_->restore_main_window(); }

  runtime::Task<void> resolve_scheme(std::string param) override { co_await resolve::resolve_scheme(std::move(param)); }

 private:
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace

std::shared_ptr<server::ServerHooks> make_server_hooks(std::shared_ptr<Desktop> desktop) {
  return std::make_shared<ClientHooks>(std::move(desktop));
}

}  // namespace app
