// The help file that `qvtool create` puts into a new data folder.
#pragma once

#include <string_view>

namespace qv::tool {

// The text of QVLOG.HLP: UTF-8, a line "[TOPIC]" starting each topic.
std::string_view helpFileText();

}  // namespace qv::tool
