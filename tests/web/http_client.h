// A small HTTP client for the web tests, on the same library as the server
// (Boost.Beast): one connection per request, as a browser's first visit.
//
//   Client c("127.0.0.1", port);
//   ClientResult r = c.Get("/api/v1/problems", {{"Authorization", "Basic ..."}});
//   if (r) use(r->status, r->body, r->get_header_value("ETag"));
//
// A result is empty when no answer came (refused, cut off, timed out).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qv::web::test {

using ClientHeaders = std::multimap<std::string, std::string>;

struct ClientResponse {
    int status = 0;
    ClientHeaders headers;  // names as sent
    std::string body;
    std::string get_header_value(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

class ClientResult {
public:
    ClientResult() = default;
    explicit ClientResult(ClientResponse r) : r_(std::move(r)) {}
    explicit operator bool() const { return r_.has_value(); }
    const ClientResponse* operator->() const { return &*r_; }
    ClientResponse* operator->() { return &*r_; }
    const ClientResponse& operator*() const { return *r_; }

private:
    std::optional<ClientResponse> r_;
};

class Client {
public:
    Client(std::string host, int port, bool tls = false) : host_(std::move(host)), port_(port), tls_(tls) {}
    void set_read_timeout(std::chrono::seconds s) { timeout_ = s; }

    ClientResult Get(const std::string& path, const ClientHeaders& h = {}) { return send("GET", path, h, "", ""); }
    ClientResult Post(const std::string& path, const std::string& body, const std::string& type) {
        return send("POST", path, {}, body, type);
    }
    ClientResult Post(const std::string& path, const ClientHeaders& h, const std::string& body, const std::string& type) {
        return send("POST", path, h, body, type);
    }
    ClientResult Put(const std::string& path, const std::string& body, const std::string& type) {
        return send("PUT", path, {}, body, type);
    }
    ClientResult Put(const std::string& path, const ClientHeaders& h, const std::string& body, const std::string& type) {
        return send("PUT", path, h, body, type);
    }
    ClientResult Patch(const std::string& path, const std::string& body, const std::string& type) {
        return send("PATCH", path, {}, body, type);
    }
    ClientResult Patch(const std::string& path, const ClientHeaders& h, const std::string& body,
                       const std::string& type) {
        return send("PATCH", path, h, body, type);
    }
    ClientResult Delete(const std::string& path, const ClientHeaders& h = {}) { return send("DELETE", path, h, "", ""); }
    ClientResult send(const std::string& method, const std::string& path, const ClientHeaders& h,
                      const std::string& body, const std::string& type);

private:
    std::string host_;
    int port_;
    bool tls_;
    std::chrono::seconds timeout_{30};
};

// HTTPS; the server's certificate is not checked (tests make their own).
class SSLClient : public Client {
public:
    SSLClient(std::string host, int port) : Client(std::move(host), port, true) {}
    void enable_server_certificate_verification(bool) {}
};

}  // namespace qv::web::test
