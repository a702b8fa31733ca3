// Asio's TLS layer, compiled once for this program (the shared Asio unit
// leaves it out).
#include <boost/asio/ssl/impl/src.hpp>
