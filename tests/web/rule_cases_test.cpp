// The rule cases (tests/rule_cases.h) through the API, on a server on a
// loopback port: a new problem by POST, a change of problem 4711 by PUT; the
// verdict read back from the log.
#include "../rule_cases.h"

#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;
using rulecases::Case;
using rulecases::Way;

// One test per rule case, each named case<index>.
class ApiRuleCases : public WebTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        demo(0);
        startServer();
    }
    // If-Match is sent only when a version is given; any method other than "POST" goes as PUT.
    httplib::Result send(const char* method, const std::string& path, const Json& body, const std::string& version) {
        auto c = client();
        httplib::Headers h;
        if (!version.empty()) h.emplace("If-Match", "\"" + version + "\"");
        if (std::string(method) == "POST") return c.Post(path, h, body.dump(), "application/json");
        return c.Put(path, h, body.dump(), "application/json");
    }
};

// Each value goes in as a JSON string, keys in std::map's sorted order.
Json bodyOf(const std::map<std::string, std::string>& entries) {
    Json j = Json::object();
    for (const auto& [name, value] : entries) j[name] = value;
    return j;
}

TEST_P(ApiRuleCases, TheVerdictIsTheSameAsEverywhere) {
    const Case& c = GetParam();
    std::string version;
    // A change case first creates the base problem; its version goes as If-Match on the PUT.
    if (c.way == Way::Change) {
        auto made = send("POST", "/api/v1/problems", bodyOf(rulecases::baseProblem()), "");
        ASSERT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
        version = Json::parse(made->body)["version"];
    }
    httplib::Result r = c.way == Way::New
                            ? send("POST", "/api/v1/problems", bodyOf(rulecases::problemWith(c)), "")
                            : send("PUT", "/api/v1/problems/4711", Json{{c.field, c.value}}, version);
    ASSERT_TRUE(r);
    // Stored: 201 for a new problem, 200 for a change; refused: 400, naming the field.
    EXPECT_EQ(r->status, c.stored ? (c.way == Way::New ? 201 : 200) : 400) << r->body;
    if (!c.stored) {
        EXPECT_EQ(Json::parse(r->body)["field"], c.field) << r->body;
    }
    // The verdict is read from the log itself, not from the answer.
    data::QvLogFile log(dir, clock);
    log.share();
    ASSERT_EQ(log.errorCode(), 0) << log.error();
    EXPECT_EQ(rulecases::storedAsGiven(log, c, clock.currentYear()), c.stored);
    EXPECT_EQ(rulecases::rulesBroken(log), "");
    // For cases marked untouched, the record must be as it was before the refused write.
    if (c.untouched) {
        EXPECT_TRUE(rulecases::asBefore(log, c)) << "a refusal writes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(RuleCases, ApiRuleCases, ::testing::ValuesIn(rulecases::cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace qv::web::test
