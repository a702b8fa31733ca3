#pragma once

// The WebDAV server the backup tests run against: Debian's Apache with
// mod_dav where it can be installed, a server in the test program on
// Windows, which has no Apache here.
#ifdef _WIN32
#include "core/backup/testing/loopback_dav.hpp"
#else
#include "core/backup/testing/apache_dav.hpp"
#endif

namespace backup::testing {

#ifdef _WIN32
using DavServer = LoopbackDav;
#else
using DavServer = ApacheDav;
#endif

}  // namespace backup::testing
