// The problem page's history, and the search by words: the box every list
// page shows and the page of results with the words marked.
#include "web/history_search.h"


#include "base/cp437.h"
#include "data/history_view.h"
#include "search/word_search.h"
#include "web/page_parts.h"
#include "web/problem_store.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

// Twenty problems a page, and the step between the pager's links.
constexpr std::size_t kResultsPerPage = 20;

// A code-page text as page text, every word that begins with one of the
// words searched for marked, up to the length of the word searched for.
std::string marked(std::string_view cp437, const std::vector<std::string>& words) {
    while (!cp437.empty() && cp437.back() == ' ') cp437.remove_suffix(1);
    std::string out;
    std::size_t i = 0;
    // A character counts as part of a word when search::wordsOf finds a word in it alone, so
    // marking splits the text into words just as the search does.
    auto isWord = [](char c) { return !search::wordsOf(std::string_view(&c, 1)).empty(); };
    while (i < cp437.size()) {
        if (!isWord(cp437[i])) {
            out += html(cp437ToUtf8(cp437.substr(i, 1)));
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < cp437.size() && isWord(cp437[j])) ++j;
        const std::string_view word = cp437.substr(i, j - i);
        // The run is folded as the searched words are, then compared with each at its start; the
        // longest match is marked, so with PRI and PRINT searched, PRINTER shows as
        // <mark>PRINT</mark>ER.
        const std::string folded = search::wordsOf(word).front();
        std::size_t longest = 0;
        for (const std::string& w : words)
            if (folded.compare(0, w.size(), w) == 0) longest = std::max(longest, w.size());
        if (longest > 0)
            out += "<mark>" + html(cp437ToUtf8(word.substr(0, longest))) + "</mark>" + html(cp437ToUtf8(word.substr(longest)));
        else
            out += html(cp437ToUtf8(word));
        i = j;
    }
    return out;
}

// Turns the typed words into stored text, searches the log for problems holding every word, and
// lists one page of them with the words marked; the pager's links keep the typed words and the
// start.
void searchPage(Call& c) {
    const std::string typed = c.param("words");
    std::string why;
    std::optional<std::string> stored = storedText(typed, why);
    std::string b = searchBox(typed);
    // Words that cannot be stored get a 400 with the reason, and the box still holds them.
    if (!stored) return sendPage(c, 400, "Search", message("error", why) + b);
    const std::vector<std::string> words = search::wordsOf(*stored);
    if (words.empty()) return sendPage(c, 200, "Search", b + message("note", "Type the words to look for."));
    std::int64_t start = 0;
    // A start that is not a number or is negative, such as -5, falls back to the first page.
    if (!c.param("start").empty() && (!readInt(c.param("start"), start) || start < 0)) start = 0;
    // Each hit is read and checked against the words before it is shown.
    search::WordSearch ws(c.st.log.folder());
    const search::SearchPage page =
        ws.find(words, std::size_t(start), kResultsPerPage, [&](std::int32_t n, const data::QVLRecord*& r) {
            r = &c.st.log.rec;
            if (findProblem(c.st, n)) return search::Lookup::Found;
            return c.st.failed() ? search::Lookup::Failed : search::Lookup::None;
        });
    if (!page.repaired.empty()) c.server.report("repaired on the spot: " + page.repaired);
    if (page.failed) {
        // Answered 503 by the server, as any damage the station meets.
        if (!c.st.failed())
            c.st.fault = data::Result{data::kDamagedFile, "QVLOG.DAT: THE LOG CANNOT BE READ FOR THE SEARCH", 0,
                                      "QVLOG.DAT"};
        // No page is sent here; the fault left on the station is what gets answered.
        return;
    }
    b += "<p>" + std::to_string(page.total) + (page.total == 1 ? " problem has" : " problems have") +
         " every word.</p><table class=\"log\"><thead><tr><th class=\"c-num num\">Number</th><th class=\"c-status\">Status</th>"
         "<th class=\"c-dept\">Dept</th><th class=\"c-desc\">Description</th><th class=\"c-text\">Text</th></tr></thead><tbody>";
    for (const data::QVLRecord& r : page.records) {
        const std::int32_t n = r.Number;
        // The memo's lines that hold a word searched for.
        std::string lines;
        for (const auto& line : r.ProblemLine) {
            std::string m = marked(line.view(), words);
            // Only memo lines that got a mark are shown, joined by line breaks.
            if (m.find("<mark>") != std::string::npos) lines += (lines.empty() ? "" : "<br>") + m;
        }
        b += "<tr><td class=\"c-num num\"><a href=\"/problems/" + std::to_string(n) + "\">" + std::to_string(n) +
             "</a></td><td class=\"c-status\">" + html(statusWords(r.Status.view())) +
             "</td><td class=\"c-dept\" data-label=\"Dept\">" + html(shownText(r.Dept.view())) +
             "</td><td class=\"c-desc\">" + marked(r.Description.view(), words) + "</td><td class=\"c-text\" data-label=\"Text\">" +
             lines + "</td></tr>";
    }
    b += "</tbody></table><p class=\"pager\">";
    const std::string base = "/search?words=" + urlEncode(typed) + "&start=";
    // The previous page starts 20 earlier but never before 0: from 30 it is 10, from 15 it is 0.
    if (start > 0)
        b += "<a class=\"prev\" href=\"" + html(base + std::to_string(start > std::int64_t(kResultsPerPage)
                                                                         ? start - std::int64_t(kResultsPerPage)
                                                                         : 0)) +
             "\">&laquo; Previous page</a>";
    // A next page is offered while the problems shown so far number fewer than total: with 45
    // found, start 20 and 20 shown, 40 is below 45 and the link starts at 40.
    if (std::size_t(start) + page.numbers.size() < page.total && !page.numbers.empty())
        b += "<a class=\"next\" href=\"" + html(base + std::to_string(std::size_t(start) + kResultsPerPage)) +
             "\">Next page &raquo;</a>";
    sendPage(c, 200, "Search", b + "</p>");
}

}  // namespace

std::string searchBox(const std::string& typed) {
    return "<form method=\"get\" action=\"/search\" class=\"search\">" +
           textInput("Words in the description or text:", "words", typed, 76) +
           " <button type=\"submit\">Search</button></form>";
}

// Reads the log folder's history and takes the items for this problem. Each item is shown as a
// block of its described lines, converted from the code page, and Start items are skipped. With
// none left, a sentence says so.
std::string historySection(Call& c, const data::QVLRecord& r) {
    const data::HistoryView v = data::viewHistory(c.st.log.folder());
    std::string b = "<h2>History</h2>";
    std::string blocks;
    for (const data::HistoryItem* it : data::selectHistory(v, {r.Number, 0})) {
        if (it->kind == data::HistoryItem::Start) continue;
        blocks += "<pre class=\"history\">";
        for (const std::string& line : data::describeHistoryItem(*it)) blocks += html(cp437ToUtf8(line)) + "\n";
        blocks += "</pre>";
    }
    return b + (blocks.empty() ? "<p>No change of this problem is in the history.</p>" : blocks);
}

void addSearchPages(std::vector<Route>& routes) {
    // Search needs only a viewer.
    routes.push_back({"GET", "/search", Need::Viewer, false, searchPage});
}

}  // namespace qv::web
