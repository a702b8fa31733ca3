/*
 * Builds the Content-Security-Policy text by joining fixed directives with the packed script
 * hashes and the caller's connection sources.
 */
#include "app/context/content_security.hpp"

namespace app_context {

std::string content_security_policy(const EmbeddedAssets& assets, std::span<const std::string> connect_sources) {
  std::string policy = "default-src 'self'; script-src 'self'";
  for (std::string_view hash : assets.script_hashes) policy.append(" ").append(hash);
  // The text must end in connect-src, because the sources appended next belong to whichever
  // directive is last.
  policy +=
      "; worker-src 'self' blob:; style-src 'self' 'unsafe-inline' https:; font-src 'self' data: https:; img-src "
      "'self' data: https:; connect-src";
  for (const std::string& source : connect_sources) policy.append(" ").append(source);
  return policy;
}

}  // namespace app_context
