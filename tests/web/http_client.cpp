/*
 * A blocking HTTP/1.1 client for the tests. Each send opens a new TCP connection, wrapped in TLS
 * without certificate checks when tls_ is set, writes one request asking the server to close
 * afterwards, and reads one response into a ClientResponse. Any failure to connect, shake hands or
 * read, or any exception, gives an empty ClientResult instead of a response. Header lookups on the
 * response ignore case.
 */
#include "http_client.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/pct_string_view.hpp>

namespace qv::web::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Scans the headers in order and returns the first value whose name matches without regard to
// case; an absent header and an empty value both give "".
std::string ClientResponse::get_header_value(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return "";
}

bool ClientResponse::has_header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
}

namespace {

template <class Stream>
ClientResult exchange(Stream& s, http::request<http::string_body>& req) {
    boost::system::error_code ec;
    http::write(s, req, ec);
    // A server may answer (413, say) before it has read the whole body.
    beast::flat_buffer buf;
    http::response_parser<http::string_body> p;
    // Without this, the parser's default body limit would cut off large test bodies.
    p.body_limit(boost::none);
    http::read(s, buf, p, ec);
    if (ec) return {};
    ClientResponse r;
    r.status = int(p.get().result_int());
    for (const auto& f : p.get()) {
        std::string value(f.value());
        // A Location is read as a browser shows it, decoded.
        if (beast::iequals(f.name_string(), "Location"))
            if (auto pct = boost::urls::make_pct_string_view(value)) value = pct->decode();
        r.headers.emplace(std::string(f.name_string()), value);
    }
    r.body = std::move(p.get().body());
    return ClientResult(std::move(r));
}

}  // namespace

ClientResult Client::send(const std::string& method, const std::string& path, const ClientHeaders& h,
                          const std::string& body, const std::string& type) {
    try {
        net::io_context ioc;
        tcp::socket socket(ioc);
        boost::system::error_code ec;
        socket.connect(tcp::endpoint(net::ip::make_address(host_), std::uint16_t(port_)), ec);
        if (ec) return {};
        // Only whole seconds of timeout_ count. The limits sit on the socket itself, so they also
        // bound reads and writes made through the TLS stream built on it.
        timeval tv{long(timeout_.count()), 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        http::request<http::string_body> req{http::string_to_verb(method), path, 11};
        req.set(http::field::host, host_ + ":" + std::to_string(port_));
        for (const auto& [n, v] : h) {
            if (strcasecmp(n.c_str(), "Host") == 0) req.set(http::field::host, v);  // a test's own Host
            else req.insert(n, v);
        }
        if (!type.empty()) req.set(http::field::content_type, type);
        req.body() = body;
        // POST, PUT and PATCH always carry a Content-Length, 0 when empty; a GET without a body
        // carries none.
        if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") req.prepare_payload();
        // One request per connection, so the server's close after the answer ends the read.
        req.keep_alive(false);
        if (!tls_) return exchange(socket, req);
        net::ssl::context ctx(net::ssl::context::tls_client);
        // Lets test servers with self-signed certificates through.
        ctx.set_verify_mode(net::ssl::verify_none);
        net::ssl::stream<tcp::socket&> secure(socket, ctx);
        secure.handshake(net::ssl::stream_base::client, ec);
        if (ec) return {};
        return exchange(secure, req);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace qv::web::test
