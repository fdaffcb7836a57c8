// The problem page's history section and the search by words (the box on
// every list page, the page of results with the words marked).
#pragma once

#include <string>
#include <vector>

#include "data/records.h"
#include "web/web_server.h"

namespace qv::web {

// The history of the problem, one block per change, as qvtool shows it.
std::string historySection(Call& c, const data::QVLRecord& r);
// The search form, holding the words typed last.
std::string searchBox(const std::string& typed);
// GET /search?words=...&start=N
void addSearchPages(std::vector<Route>& routes);

}  // namespace qv::web
