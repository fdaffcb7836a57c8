// A qvweb server on a loopback port of the test's own choosing, serving a
// demo folder made by qvtool, in the test's process: a test may open
// stations of its own on the same folder and play the terminal against it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "web/web_server.h"

namespace qv::web::test {

inline std::string makeTempFolder() {
    char tmpl[] = "/tmp/qvweb-test-XXXXXX";
    return mkdtemp(tmpl);
}

// The file once it holds `text` (lines are written just after the answer
// goes out); what it holds after 10 s otherwise.
inline std::string fileWith(const std::string& path, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream in(path);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos || std::chrono::steady_clock::now() > deadline) return all;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A new problem's body with a department, a level and an assignee of the
// demo's tables where it gives none: Report a Problem chooses all three.
template <class Json = nlohmann::ordered_json>
Json reported(Json body) {
    if (!body.contains("dept")) body["dept"] = "Shipping";
    if (!body.contains("priority")) body["priority"] = 3;
    if (!body.contains("assignTo")) body["assignTo"] = "Eli Novak";
    return body;
}

class WebTest : public ::testing::Test {
protected:
    std::string dir = makeTempFolder();
    FixedClock clock{dayNumber({2026, 12, 13}), timeNumber({9, 5, 3, 0})};
    std::ofstream errors;  // the server's error output, in errors.log
    std::unique_ptr<WebServer> server;
    std::thread thread;

    // The demo folder with `problems` problems.
    void demo(int problems) {
        std::string cmd = std::string(QVTOOL_PATH) + " demo " + dir + "/d --problems " + std::to_string(problems) +
                          " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        dir += "/d";
    }
    void startServer(Options o = {}) {
        ASSERT_GE(sodium_init(), 0);
        o.folder = dir;
        o.port = 0;
        o.workers = 2;
        o.accessLog = dir + "/access.log";
        server = std::make_unique<WebServer>(o, clock);
        errors.open(dir + "/errors.log");
        server->setErrorOutput(errors);
        std::string why;
        ASSERT_TRUE(server->start(why)) << why;
        thread = std::thread([this] { server->run(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!client().Get("/api/v1/priorities")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server did not answer";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    httplib::Client client() {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(std::chrono::seconds(30));
        return c;
    }
    void TearDown() override {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
        std::filesystem::remove_all(std::filesystem::path(dir).parent_path().string().rfind("/tmp/qvweb-test-", 0) == 0
                                        ? std::filesystem::path(dir).parent_path()
                                        : std::filesystem::path(dir));
    }
    // The access log once it holds `text` (lines are written just after the
    // answer goes out); what it holds after 10 s otherwise.
    std::string accessLogWith(const std::string& text) { return fileWith(dir + "/access.log", text); }
    // The same for the error output.
    std::string errorsWith(const std::string& text) { return fileWith(dir + "/errors.log", text); }
    static nlohmann::ordered_json body(const httplib::Result& r) { return nlohmann::ordered_json::parse(r->body); }
};

}  // namespace qv::web::test
