// Which requests the web station lets in before it looks at who sends them.
//
// - Without a users file the server is for this machine's own browsers and
//   programs: it answers only requests that name it by a loopback name
//   (localhost, a 127.x.x.x or ::1 address, or a name given with --host).
//   A page on some other name that a DNS server points at 127.0.0.1 sends
//   that other name, and is refused.
// - A change (POST, PUT, PATCH, DELETE) sent by a browser must come from a
//   page of this server: the Origin header (or, without one, the Referer)
//   must name the host and port the request is sent to. A request with
//   neither comes from a program, not a page, and is let in.
// - A page form's token is read from the form's body or the X-CSRF-Token
//   header, never from the query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::web {

// Whether a server without users answers a request with this Host header.
bool loopbackHost(std::string_view hostHeader, const std::vector<std::string>& names);

// Whether a change with these headers comes from a page of the server the
// Host header names (or from no page at all).
bool sameOrigin(std::string_view hostHeader, std::string_view origin, std::string_view referer);

// One field of an application/x-www-form-urlencoded body, decoded as the
// core decodes form bodies (http_parse.h); "" when it has none.
std::string formField(std::string_view body, std::string_view name);

}  // namespace qv::web
