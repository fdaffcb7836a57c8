// How the web station reads a request from bytes: Boost.Beast's parser under
// the station's limits, and the request target and form bodies by Boost.URL.
// The network core reads requests with these as bytes arrive; the fuzz target
// feeds them whole requests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "web/http_types.h"

namespace qv::web {

// The request line and headers together; the request line alone.
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kTargetLimit = 8 * 1024;
// The body taken by default: POST and PUT; other methods.
constexpr std::size_t kBodyLimit = 256 * 1024, kSmallBodyLimit = 4 * 1024;

// The path (decoded) and the query's parameters of a request target; false
// when it is no target. What a strict reading refuses but clients send as
// typed ("a|b", a lone "%", bytes above 127) is read as it was meant.
bool splitTarget(std::string_view target, std::string& path, Params& params);
// A form body's parameters (application/x-www-form-urlencoded), added to
// `params`; false when it is none.
bool formParams(std::string_view body, Params& params);

// A whole request from its bytes, read as the core reads one: 0 with `out`
// filled in, or the status the core would answer with (400, 411, 413, 414,
// 431), or -1 when the bytes end before the request does.
int parseRequest(std::string_view bytes, Request& out, std::size_t bodyLimit = kBodyLimit);

}  // namespace qv::web
