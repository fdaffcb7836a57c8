/*
 * Provides header, parameter and cookie lookups for requests, and header and body setters for
 * responses. Header names compare without regard to case, and a linear search returns the first
 * match. An absent header or parameter reads as an empty string, so the has* methods tell absence
 * apart from an empty value.
 */
#include "web/http_types.h"

#include <algorithm>
#include <strings.h>

namespace qv::web {

bool sameHeaderName(std::string_view a, std::string_view b) {
    // The size check comes first, so strncasecmp only compares strings of equal length.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

const std::string* find(const Headers& h, std::string_view name) {
    for (const auto& [n, v] : h)
        if (sameHeaderName(n, name)) return &v;
    return nullptr;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    const std::string* v = find(headers, name);
    return v ? *v : std::string();
}

bool Request::hasHeader(std::string_view name) const { return find(headers, name) != nullptr; }

std::string Request::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

bool Request::hasParam(const std::string& name) const { return params.count(name) > 0; }

// Only the first Cookie header is read. Spaces after each ';' are skipped, and the first part that
// matches wins.
std::string Request::cookie(std::string_view name) const {
    std::string_view all;
    if (const std::string* v = find(headers, "Cookie")) all = *v;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find(';', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view part = all.substr(pos, end - pos);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // Requiring '=' right after the name keeps "a" from matching "ab=1".
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        pos = end + 1;
    }
    return "";
}

void Response::setHeader(std::string_view name, std::string value) {
    // Erasing first leaves one copy under the name, now at the end of the list.
    eraseHeader(name);
    headers.emplace_back(std::string(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
    const std::string* v = find(headers, name);
    return v ? *v : std::string();
}

bool Response::hasHeader(std::string_view name) const { return find(headers, name) != nullptr; }

void Response::eraseHeader(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return sameHeaderName(h.first, name); });
}

void Response::setBody(std::string text, std::string_view type) {
    body = std::move(text);
    // A stored body and a stream maker exclude each other, because each setter clears the other.
    maker = nullptr;
    setHeader("Content-Type", std::string(type));
}

void Response::stream(std::string_view type, BodyMaker make) {
    body.clear();
    maker = std::move(make);
    setHeader("Content-Type", std::string(type));
}

}  // namespace qv::web
