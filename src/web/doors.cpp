#include "web/doors.h"

#include <algorithm>
#include <cctype>

#include "web/http_parse.h"
#include "web/web_server.h"

namespace qv::web {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Host and port of an authority ("name", "name:8080", "[::1]:8080"); the
// port is "" when none is given. False when it is not one.
bool splitAuthority(std::string_view a, std::string& host, std::string& port) {
    if (a.empty()) return false;
    if (a.front() == '[') {
        const std::size_t close = a.find(']');
        if (close == std::string_view::npos) return false;
        host = lower(a.substr(1, close - 1));
        std::string_view rest = a.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        port = rest.empty() ? "" : std::string(rest.substr(1));
    } else {
        const std::size_t colon = a.find(':');
        if (a.find(':', colon == std::string_view::npos ? a.size() : colon + 1) != std::string_view::npos) return false;
        host = lower(a.substr(0, colon));
        port = colon == std::string_view::npos ? "" : std::string(a.substr(colon + 1));
    }
    if (host.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // "localhost." is the same name as "localhost".
    if (host.back() == '.') host.pop_back();
    return true;
}

}  // namespace

bool loopbackHost(std::string_view hostHeader, const std::vector<std::string>& names) {
    std::string host, port;
    if (!splitAuthority(hostHeader, host, port)) return false;
    if (host == "localhost" || isLoopback(host)) return true;
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return lower(n) == host; });
}

bool sameOrigin(std::string_view hostHeader, std::string_view origin, std::string_view referer) {
    std::string_view from = !origin.empty() ? origin : referer;
    if (from.empty()) return true;
    // "scheme://authority[/...]"; "null" and anything else is no page of ours.
    const std::size_t sep = from.find("://");
    if (sep == std::string_view::npos) return false;
    const std::string scheme = lower(from.substr(0, sep));
    std::string_view authority = from.substr(sep + 3);
    authority = authority.substr(0, std::min(authority.find('/'), authority.find('?')));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string fromHost, fromPort, toHost, toPort;
    if (!splitAuthority(authority, fromHost, fromPort) || !splitAuthority(hostHeader, toHost, toPort)) return false;
    // A port left out is the scheme's own: behind a proxy that serves
    // https on 443 the Host header may carry no port.
    const std::string standard = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    if (fromPort.empty()) fromPort = standard;
    if (toPort.empty()) toPort = standard;
    return fromHost == toHost && fromPort == toPort && !fromPort.empty();
}

std::string formField(std::string_view body, std::string_view name) {
    Params fields;
    if (!formParams(body, fields)) return "";
    // The first of that name, as the form lists them.
    auto found = fields.lower_bound(std::string(name));
    return found != fields.end() && found->first == name ? found->second : "";
}

}  // namespace qv::web
