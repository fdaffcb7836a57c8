// Menu items whose procedures are not part of the program yet answer with a
// beep and leave the menu as it was.
#include "app/procedures.h"
#include "app/station.h"

namespace qv {
namespace {

void notAvailable(Station& st) { st.screen.beep(); }

}  // namespace

void RPT_NUM(Station& st) { notAvailable(st); }
void RPT_PRI(Station& st) { notAvailable(st); }
void RPT_DEPT(Station& st) { notAvailable(st); }
void RPT_OPNDATE(Station& st) { notAvailable(st); }
void RPT_ASSIGN(Station& st) { notAvailable(st); }
void RPT_REQCMP(Station& st) { notAvailable(st); }
void RPT_STATOPN(Station& st) { notAvailable(st); }
void RPT_STATCLS(Station& st) { notAvailable(st); }
void RPT_QVMEMO(Station& st) { notAvailable(st); }

}  // namespace qv
