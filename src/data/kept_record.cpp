#include "data/kept_record.h"

namespace qv::data {

void KeptRecord::restore() {
    if (file_.pointer() != pointer_) file_.get(pointer_);  // 0: no current record
    file_.setImage(image_);
}

}  // namespace qv::data
