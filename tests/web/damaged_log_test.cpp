// The web station on a problem log that is not whole: a list whose key
// order would end early, and a log cut short while it serves. Neither is
// served as a shorter log: the answer is 503 naming the file.
#include <filesystem>

#include "web_fixture.h"

namespace qv::web::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class DamagedLog : public WebTest {
protected:
    void stopServer() {
        server->stop();
        thread.join();
        server.reset();
    }
    // A key file's 4-byte value at a byte offset, read and written in place.
    static std::uint32_t get32(const std::string& file, std::uint64_t at) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(std::streamoff(at));
        unsigned char b[4] = {};
        in.read(reinterpret_cast<char*>(b), 4);
        return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
    }
    static void put(const std::string& file, std::uint64_t at, const std::string& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(at));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // The first leaf of a key file: down the first entries from the root.
    static std::uint32_t firstLeaf(const std::string& file) {
        std::uint32_t n = get32(file, 0);
        const int levels = int(get32(file, 33) & 0xFFFF);
        for (int l = levels; l > 1; --l) n = get32(file, std::uint64_t(n) * 512 + 13);
        return n;
    }
};

// Each order of the list, with the first leaf of its key file led nowhere
// (its next link 0) or emptied (its entry count 0): the whole order asked
// for at once is 503 naming the key file, never a shorter list; the next
// request finds the key file mended on the spot and the order whole.
TEST_F(DamagedLog, AListWhoseOrderWouldEndEarlyIs503) {
    demo(300);
    const std::string pristine = dir + ".pristine";
    fs::copy(dir, pristine);
    const struct {
        const char* order;
        const char* key;
    } orders[] = {{"number", "QVLOG.K01"},   {"opendate", "QVLOG.K02"}, {"status", "QVLOG.K03"},
                  {"priority", "QVLOG.K04"}, {"assignto", "QVLOG.K05"}, {"dept", "QVLOG.K07"},
                  {"reqdcomp", "QVLOG.K08"}};
    const struct {
        const char* name;
        std::uint64_t at;   // within the leaf
        std::string bytes;
    } damages[] = {{"next link 0", 1, std::string(4, '\0')}, {"entry count 0", 0, std::string(1, '\0')}};
    for (const auto& o : orders) {
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(o.order) + ": " + d.name);
            fs::remove_all(dir);
            fs::copy(pristine, dir);
            const std::string key = dir + "/" + o.key;
            const std::uint32_t leaf = firstLeaf(key);
            ASSERT_NE(get32(key, std::uint64_t(leaf) * 512 + 1), 0u) << "the key has one leaf only";
            put(key, std::uint64_t(leaf) * 512 + d.at, d.bytes);
            startServer();
            const std::string list = std::string("/api/v1/problems?order=") + o.order + "&limit=1000";
            auto r = client().Get(list);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 503) << r->body.substr(0, 200);
            EXPECT_NE(r->body.find(o.key), std::string::npos) << r->body.substr(0, 200);
            r = client().Get(list);
            ASSERT_TRUE(r);
            ASSERT_EQ(r->status, 200) << r->body.substr(0, 200);
            EXPECT_EQ(body(r)["problems"].size(), 300u);
            stopServer();
        }
    }
    fs::remove_all(pristine);
}

// The log cut to half while the server runs: every request that needs what
// is gone is 503 naming QVLOG.DAT, an add among them writes nothing, and no
// later request finds it mended into a shorter log.
TEST_F(DamagedLog, ALogCutWhileServingIsRefusedNotMendedShorter) {
    demo(300);
    startServer();
    auto list = [&] { return client().Get("/api/v1/problems?limit=1000"); };
    auto r = list();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    ASSERT_EQ(body(r)["problems"].size(), 300u);
    const std::string data = dir + "/QVLOG.DAT";
    fs::resize_file(data, fs::file_size(data) / 2);
    const std::uintmax_t cut = fs::file_size(data);
    for (int i = 0; i < 4; ++i) {  // each worker's station, and again
        SCOPED_TRACE(i);
        r = list();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503) << r->body.substr(0, 200);
        EXPECT_NE(r->body.find("QVLOG.DAT"), std::string::npos) << r->body.substr(0, 200);
        r = client().Post("/api/v1/problems", "{\"number\": 777777, \"description\": \"after the cut\", \"dept\": \"Sales\", \"priority\": 5, "
                                  "\"assignTo\": \"Gus Tanaka\"}",
                          "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503) << r->body;
        EXPECT_EQ(fs::file_size(data), cut) << "nothing written past the cut";
    }
    stopServer();
    std::string check = std::string(QVTOOL_PATH) + " check " + dir + " >/dev/null";
    EXPECT_NE(std::system(check.c_str()), 0) << "the check reports the cut log";
}

}  // namespace
}  // namespace qv::web::test
