// What a handler of the web station sees of HTTP: the request as parsed
// (method, path and the route's groups, the query's and form's parameters,
// headers, cookies, body) and the answer it fills in (status, headers, and a
// body given whole or made piece by piece while it is sent). The network
// core (web_server.cpp) reads requests into these and writes answers from
// them; no handler sees the library that speaks HTTP.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::web {

using Params = std::multimap<std::string, std::string>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to case.
bool sameHeaderName(std::string_view a, std::string_view b);

struct Request {
    std::string method;  // GET HEAD POST PUT DELETE
    std::string target;  // the path and query as sent
    std::string path;    // the path, decoded
    // The route pattern's groups: 0 the whole path, 1 the first group.
    std::vector<std::string> groups;
    // The query's parameters, then a form body's (both decoded).
    Params params;
    Headers headers;
    std::string body;

    // The header's value ("" when none; the first when several).
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    std::string param(const std::string& name) const;
    bool hasParam(const std::string& name) const;
    // The value of the cookie of that name ("" when none).
    std::string cookie(std::string_view name) const;
    // The path's group i ("" when there is none).
    std::string group(std::size_t i) const { return i < groups.size() ? groups[i] : std::string(); }
};

// Takes one piece of a body being made; false once the client has gone (the
// maker should stop).
using BodySink = std::function<bool(std::string_view)>;
// Makes a streamed body through the sink; false when it failed part way (the
// answer is then cut short, so that the client sees it incomplete).
using BodyMaker = std::function<bool(const BodySink&)>;

struct Response {
    int status = 0;  // 0: not answered yet
    Headers headers;
    std::string body;
    // When set, the body is made by this while it is sent (body is unused).
    BodyMaker maker;

    // Adds a header (a second Set-Cookie is a second line).
    void addHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
    // Sets a header, replacing any of that name.
    void setHeader(std::string_view name, std::string value);
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    void eraseHeader(std::string_view name);
    void setBody(std::string text, std::string_view type);
    // A body made while it is sent, of this type.
    void stream(std::string_view type, BodyMaker make);
};

}  // namespace qv::web
