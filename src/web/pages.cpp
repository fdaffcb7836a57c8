#include "web/web_server.h"
namespace qv::web {
std::span<const Route> pageRoutes() { return {}; }
}
