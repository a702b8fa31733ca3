#pragma once

#include <filesystem>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

namespace app_testing {

// A page's socket on the running client's test carrier, as a browser gets
// it: the entry file's token exchanged for the carrier's cookie, then the
// WebSocket handshake with the carrier's own origin.
boost::beast::websocket::stream<boost::asio::ip::tcp::socket> open_carrier_page(
    boost::asio::io_context& io, const std::filesystem::path& entry_file);

}  // namespace app_testing
