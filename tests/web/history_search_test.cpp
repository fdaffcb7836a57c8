// The web station's changes in the history, the problem page showing it,
// and the search box's page with the words marked.
#include "../tools/word_index_file.h"
#include "data/history.h"
#include "search/word_search.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

class WebHistorySearch : public WebTest {
protected:
    // Each test starts on a demo folder of 20 problems with the server running, and its own
    // problems take numbers from 5001.
    void SetUp() override {
        demo(20);
        startServer();
    }
};

TEST_F(WebHistorySearch, ApiChangesAreInTheHistoryAndOnTheProblemPage) {
    auto c = client();
    auto r = c.Post("/api/v1/problems", reported(Json({{"number", 5001}, {"description", "Projector in room 4"},
                                                       {"text", {"the lamp flickers"}}})).dump(),
                    "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    // The version returned by the add goes back, quoted, as If-Match, so the change is made
    // against exactly that version.
    const std::string version = Json::parse(r->body)["version"];
    r = c.Put("/api/v1/problems/5001", {{"If-Match", "\"" + version + "\""}},
              Json({{"status", "C"}, {"text", {"the lamp flickers", "lamp replaced"}}}).dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;

    // The history is read from the folder's file directly, so the check covers what was stored,
    // not what the server renders.
    auto entries = data::readHistoryFile(dir).entries;
    ASSERT_GE(entries.size(), 3u);  // the start, the add, the change
    const data::HistoryEntry& change = entries.back();
    EXPECT_EQ(change.op, data::HistoryOp::Change);
    EXPECT_EQ(change.program, "qvweb");
    EXPECT_EQ(change.who, "local");  // the one user of a server without a users file
    // The add has to sit just before the change, since the entries follow the order of the calls.
    EXPECT_EQ(entries[entries.size() - 2].op, data::HistoryOp::Add);

    r = c.Get("/problems/5001");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("<h2>History</h2>"), std::string::npos);
    // Problem 5001 is shown as 50.01, and the old and new status values are HTML-escaped.
    EXPECT_NE(r->body.find("(qvweb)  change  problem 50.01\n  Status: &quot;O&quot; \xe2\x86\x92 &quot;C&quot;"),
              std::string::npos)
        << r->body;
    // A line added to the text is shown with a plus, in capitals.
    EXPECT_NE(r->body.find("    + LAMP REPLACED"), std::string::npos) << r->body;
}

TEST_F(WebHistorySearch, EveryListPageHasTheSearchBoxAndResultsMarkTheWords) {
    auto c = client();
    auto r = c.Post("/api/v1/problems", reported(Json({{"number", 5001}, {"description", "Projector in room 4"},
                                                       {"text", {"", "the projector's lamp <flickers>"}}})).dump(),
                    "application/json");
    ASSERT_EQ(r->status, 201) << r->body;
    // Each of these list pages must carry a form that submits to /search.
    for (const char* page : {"/", "/log/status", "/log/reqdcomp"}) {
        r = c.Get(page);
        ASSERT_TRUE(r);
        EXPECT_NE(r->body.find("action=\"/search\""), std::string::npos) << page;
    }
    // PROJ matches as the start of PROJECTOR. Only the matched letters are marked, and the
    // apostrophe and angle brackets are still escaped around the marks.
    r = c.Get("/search?words=PROJ+lamp");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("1 problem has every word."), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("<mark>PROJ</mark>ECTOR IN ROOM 4"), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("THE <mark>PROJ</mark>ECTOR&#39;S <mark>LAMP</mark> &lt;FLICKERS&gt;"), std::string::npos)
        << r->body;
    r = c.Get("/search?words=zeppelin");
    // With no hit, the plural form of the sentence is used.
    EXPECT_NE(r->body.find("0 problems have every word."), std::string::npos);
}

// A wrong number in the word index never shows a problem without the word
// nor hides the one with it: the hit is checked before it is shown, the
// index built afresh, and the error output says so.
TEST_F(WebHistorySearch, AWrongNumberInTheWordIndexIsNeverShown) {
    auto c = client();
    for (auto [n, description] : {std::pair{5001, "Zeppelin hangar door"}, std::pair{5002, "Quiet problem"}}) {
        auto r = c.Post("/api/v1/problems", reported(Json({{"number", n}, {"description", description}})).dump(),
                        "application/json");
        ASSERT_EQ(r->status, 201) << r->body;
    }
    auto r = c.Get("/search?words=zeppelin");
    ASSERT_EQ(r->status, 200);
    // The first search has built the word index. This confirms it lists only 5001 for ZEPPELIN,
    // then saves it with 5002 in that place.
    qv::test::WordIndexFile index(dir + "/" + search::kIndexFileName);
    ASSERT_EQ(index.numbers("ZEPPELIN"), std::vector<std::int32_t>{5001});
    index.setNumber("ZEPPELIN", 0, 5002);
    index.seal();
    index.save();
    // The search must still show 5001 alone, because each hit is checked against its problem
    // before it is shown.
    r = c.Get("/search?words=zeppelin");
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("1 problem has every word."), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("href=\"/problems/5001\""), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("href=\"/problems/5002\""), std::string::npos) << r->body;
    // The error output names the wrong hit as problem 50.02.
    const std::string told = "qvweb: repaired on the spot: QVLOG.WRD: it lists problem 50.02 for the word ZEPPELIN, "
                             "which it does not have; built afresh\n";
    EXPECT_NE(errorsWith(told).find(told), std::string::npos);
}

}  // namespace
}  // namespace qv::web::test
