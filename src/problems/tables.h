// The data file each table of the rules is stored in.
#pragma once

#include "data/declarations.h"
#include "problems/rules.h"

namespace qv::problems {

const data::FileDecl& fileOf(Table t);

}  // namespace qv::problems
