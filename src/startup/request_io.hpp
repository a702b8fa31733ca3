#pragma once

#include <cstddef>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/task.hpp"

// The local server's reads and writes of one connection. Beast's own read
// and write operations parse and serialize inside their completion handlers,
// where a throw (its field store refuses a name or value of 64 KiB and more
// with std::length_error) escapes the runtime's thread and ends the client.
// Here the parsing and serializing run in the connection's coroutine and the
// socket sees only plain reads and writes.
namespace server {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
using Reply = boost::beast::http::response<boost::beast::http::string_body>;

// Reads until the parser holds a whole request; bytes after it stay in
// `buffer` for the next one. A head longer than `head_limit` bytes, request
// line included, or with a field too large for the parser's store, is
// reported as http::error::header_limit.
runtime::Task<boost::system::error_code> read_request(boost::beast::tcp_stream& stream,
                                                      boost::beast::flat_buffer& buffer, RequestParser& parser,
                                                      std::size_t head_limit);

// Writes the prepared reply whole.
runtime::Task<boost::system::error_code> write_reply(boost::beast::tcp_stream& stream, const Reply& reply);

}  // namespace server
