// W8, many stations on one store: four reader processes and one writer
// process for a fixed time. Each reader opens pages of 7 in random key
// orders from random places and seeks records by number, and checks that
// every record it reads is one whole version; the writer adds records,
// changes a key field (a new version of the record) and deletes.
#pragma once

#include <string>

#include "bench/workloads.h"

namespace qvbench {

ManyStations runManyStations(const EngineMaker& make, const std::string& dir, const Settings& s);

}  // namespace qvbench
