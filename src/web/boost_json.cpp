// Boost.JSON, compiled into the web station (header-only use).
#include <boost/json/src.hpp>
