#pragma once

#include <memory>
#include <string>

// The public root certificates compiled into the program, the trust anchors
// of the retry after the platform verifier failed.
namespace network {

// PEM text of every root.
std::shared_ptr<const std::string> builtin_roots();

// Puts another PEM set in place of the compiled one for the rest of the
// process, or the compiled one back for an empty text: tests use it to
// trust their own authority only.
void replace_builtin_roots(std::string pem);

}  // namespace network
