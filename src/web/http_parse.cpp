/*
 * Turns raw request bytes into a Request: Beast's parser reads it under header, body and target
 * limits, and each failure maps to the status to answer with. Boost.URL then splits the target
 * into a decoded path and parameters, trying a strict parse first and retrying once on
 * escapeLoosely's output. Form bodies add their parameters to the same map as the query's.
 */
#include "web/http_parse.h"

#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/url_view.hpp>

#include <cctype>
#include <cstring>

namespace qv::web {

namespace http = boost::beast::http;
namespace urls = boost::urls;

namespace {

// Percent-encodes, as uppercase %XX, each byte a strict parse refuses: "a|b" becomes "a%7Cb" and a
// lone "%" becomes "%25". A "%" stays only when two hex digits follow it, and c != 0 keeps strchr
// from matching the terminator.
std::string escapeLoosely(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool keep = c == '%' ? i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])
                             : c != 0 && (std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@/?", c));
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

bool splitTarget(std::string_view target, std::string& path, Params& params) {
    // Declared before parsed because after a retry the view points into this string, so it must
    // outlive u.
    std::string loose;
    auto parsed = urls::parse_origin_form(target);
    if (!parsed) {
        loose = escapeLoosely(target);
        parsed = urls::parse_origin_form(loose);
        if (!parsed) return false;
    }
    urls::url_view u = *parsed;
    path = u.path();
    for (auto p : u.params(urls::encoding_opts(true, false, false)))
        params.emplace(std::string(p.key), p.has_value ? std::string(p.value) : std::string());
    return true;
}

bool formParams(std::string_view body, Params& params) {
    std::string loose;
    auto parsed = urls::parse_query(body);
    if (!parsed) {
        loose = escapeLoosely(body);
        parsed = urls::parse_query(loose);
        if (!parsed) return false;
    }
    urls::encoding_opts plus(true, false, false);
    for (auto p : *parsed) params.emplace(p.key.decode(plus), p.has_value ? p.value.decode(plus) : std::string());
    return true;
}

int parseRequest(std::string_view bytes, Request& out, std::size_t bodyLimit) {
    http::request_parser<http::string_body> p;
    p.header_limit(kHeaderLimit);
    p.body_limit(bodyLimit);
    p.eager(true);
    boost::system::error_code ec;
    std::size_t used = 0;
    while (!p.is_done() && used < bytes.size()) {
        std::size_t n = p.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
        if (ec == http::error::need_more) {
            ec = {};
            // No bytes were taken and more are needed, so stop and let the checks below decide.
            if (n == 0) break;
        }
        // With no line break among the bytes read, the request line alone overran the limit.
        if (ec == http::error::header_limit) return bytes.substr(0, used + n).find('\n') == std::string_view::npos ? 414 : 431;
        if (ec == http::error::body_limit) return 413;
        if (ec) return 400;
        used += n;
        // Any Transfer-Encoding header is refused, so only bodies sized by Content-Length are
        // read.
        if (p.is_header_done() && p.get().find(http::field::transfer_encoding) != p.get().end()) return 411;
    }
    if (!p.is_done()) {
        // An unfinished request that may still fit can be completed by more bytes. Past the header
        // limit with no end of header, it counts as too large.
        if (p.is_header_done() || bytes.size() <= kHeaderLimit) return -1;
        return bytes.find('\n') == std::string_view::npos ? 414 : 431;
    }
    const auto& m = p.get();
    out.method = std::string(m.method_string());
    out.target = std::string(m.target());
    if (out.target.size() > kTargetLimit) return 414;
    for (const auto& f : m) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    if (!splitTarget(out.target, out.path, out.params)) return 400;
    out.body = m.body();
    const std::string type = out.header("Content-Type");
    // The type's 33 characters allow parameters such as a charset to follow; the match is
    // case-sensitive.
    if (type.substr(0, 33) == "application/x-www-form-urlencoded" && !formParams(out.body, out.params)) return 400;
    return 0;
}

}  // namespace qv::web
