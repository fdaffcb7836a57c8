// Stands in for our engine while the record-file library is not built.
#include <stdexcept>

#include "bench/engine.h"

namespace qvbench {
std::unique_ptr<Engine> makeOursEngine() {
    throw std::runtime_error("this build has no record-file library");
}
}  // namespace qvbench
