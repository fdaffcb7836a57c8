// Menu items whose procedures are not part of the program yet answer with a
// beep and leave the menu as it was.
#include "app/procedures.h"
#include "app/station.h"

namespace qv {
namespace {

void notAvailable(Station& st) { st.screen.beep(); }

}  // namespace

void SHO_QVNUM(Station& st) { notAvailable(st); }
void SHO_STAT(Station& st) { notAvailable(st); }
void SHO_PRI(Station& st) { notAvailable(st); }
void SHO_DEPT(Station& st) { notAvailable(st); }
void SHO_ODATE(Station& st) { notAvailable(st); }
void SHO_ASSIGN(Station& st) { notAvailable(st); }
void SHO_REQCMP(Station& st) { notAvailable(st); }
void QVLOG_TAB(Station& st) { notAvailable(st); }

}  // namespace qv
