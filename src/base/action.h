// Action: what a caller asks of an update form or a browse, and what the
// form or look-up list hands back. A form returns kActionDone when it carried
// the operation out, and leaves Action as it was when the operator gave up
// (kActionAddReserved reads back as kActionAdd); a look-up list called with
// kActionSelect returns kActionDone when a record was chosen.
#pragma once

#include <cstdint>

namespace qv {

enum Action : std::int16_t {
    kActionDone = 0,
    kActionAdd = 1,
    kActionChange = 2,
    kActionDelete = 3,
    kActionSelect = 4,
    // The buffer holds a record the caller has just added to reserve its
    // key: the form completes it with a change and shows it as an add.
    kActionAddReserved = 5,
};

}  // namespace qv
