// The two windows of a report run: the start window that waits for a key and
// the printing window that stays up while the report prints. Both are raised
// frames of 7 rows by 36 columns at row 8, column 22, with a shadow, and
// differ only in their message.
#pragma once

#include "screen/screen_decl.h"

namespace qv::reports {

extern const ScreenDecl kStartWindow;
extern const ScreenDecl kPrintingWindow;

}  // namespace qv::reports
