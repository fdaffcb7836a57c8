// Boost.URL, compiled into the web station (header-only use).
#include <boost/url/src.hpp>
