// Asio's TLS layer, compiled once, apart from the shared Asio unit: only
// what speaks TLS links it, with OpenSSL.
#include <boost/asio/ssl/impl/src.hpp>
