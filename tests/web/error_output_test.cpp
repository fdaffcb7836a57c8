// What qvweb writes on its error output (the journal under the service),
// from the program itself: its start, every answer of 500 or more with the
// reason, a repair on the spot, a full disk, and its stop by a signal.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <regex>

#include "data/records.h"
#include "web_fixture.h"

extern char** environ;

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

// qvweb run as the service runs it, its error output kept in a file.
class QvwebProcess {
public:
    QvwebProcess(const std::string& folder, const std::string& errors) : errors_(errors) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args{QVWEB_PATH, folder, "--listen", "127.0.0.1:0", "--workers", "1",
                                      "--access-log", folder + "/access.log"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QVWEB_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~QvwebProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The error output once it holds `text`; what it holds after 10 s otherwise.
    std::string errorsWith(const std::string& text) const { return fileWith(errors_, text); }
    // The port from the start line.
    int port() const {
        std::smatch m;
        const std::string text = errorsWith("qvweb: serving ");
        return std::regex_search(text, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/")) ? std::stoi(m[1]) : 0;
    }
    // Sends the signal and waits (up to 20 s) for the end: the exit status,
    // or -1 when it did not end by itself.
    int stop(int sig) {
        ::kill(pid_, sig);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool started() const { return pid_ > 0; }

private:
    std::string errors_;
    pid_t pid_ = -1;
};

class ErrorOutput : public WebTest {
protected:
    void SetUp() override { demo(20); }
    // Sets the mark a station leaves in a data file's header while it
    // changes the file, as if it had stopped in the middle of a change.
    void leaveChangeUnfinished(const std::string& file) {
        std::fstream io(dir + "/" + file, std::ios::binary | std::ios::in | std::ios::out);
        char word[2];
        io.seekg(69);
        io.read(word, 2);
        word[1] = char(word[1] | 0x80);
        io.seekp(69);
        io.write(word, 2);
    }
};

TEST_F(ErrorOutput, StartRepairFailureAndStopEachLeaveALine) {
    QvwebProcess qvweb(dir, dir + "/errors.txt");
    ASSERT_TRUE(qvweb.started());
    const int port = qvweb.port();
    ASSERT_NE(port, 0) << qvweb.errorsWith("serving");
    const std::string start = "qvweb: serving " + dir + " on http://127.0.0.1:" + std::to_string(port) +
                              "/ with 1 workers, no users file (one local user)\n";
    EXPECT_EQ(qvweb.errorsWith(start).find(start), 0u) << qvweb.errorsWith(start);

    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(std::chrono::seconds(30));
    leaveChangeUnfinished("QVDEPT.DAT");
    auto r = c.Get("/api/v1/departments");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const std::string repaired =
        "qvweb: repaired on the spot: QVDEPT.DAT: a change left unfinished (or a mark for repair after damage) was "
        "put in order and its key files rebuilt\n";
    EXPECT_NE(qvweb.errorsWith(repaired).find(repaired), std::string::npos);

    // Damage: the log cut to half its length (the demo numbers its problems
    // one by one, in the order of their records).
    std::vector<Json> first = Json::parse(c.Get("/api/v1/problems?limit=1")->body)["problems"];
    const int last = first[0]["number"].get<int>() + 19;
    std::filesystem::resize_file(dir + "/QVLOG.DAT", std::filesystem::file_size(dir + "/QVLOG.DAT") / 2);
    r = c.Get("/api/v1/problems/" + std::to_string(last));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    const std::string failed = "qvweb: 503 GET /api/v1/problems/" + std::to_string(last) + ": damaged file: QVLOG.DAT";
    EXPECT_NE(qvweb.errorsWith(failed).find(failed), std::string::npos) << qvweb.errorsWith(failed);

    EXPECT_EQ(qvweb.stop(SIGTERM), 0);
    const std::string stop = "qvweb: stopped by SIGTERM (" + dir + ")\n";
    const std::string all = qvweb.errorsWith(stop);
    EXPECT_NE(all.find(stop), std::string::npos) << all;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4) << "one line each, nothing else:\n" << all;
}

// A full disk, met in the middle of a write, is named so in the line of the
// answer it fails.
TEST_F(ErrorOutput, AFullDiskIsNamedInTheLineOfTheAnswer) {
    startServer();
    server->stations().forEach([](WebStation& st) { st.log.setWriteFault([] { return ENOSPC; }); });
    auto r = client().Post("/api/v1/problems", reported(Json({{"description", "lost?"}})).dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    const std::string line = "qvweb: 503 POST /api/v1/problems: disk full: ";
    const std::string all = errorsWith(line);
    EXPECT_NE(all.find(line), std::string::npos) << all;
    EXPECT_NE(all.find("No space left on device\n"), std::string::npos) << all;
}

}  // namespace
}  // namespace qv::web::test
