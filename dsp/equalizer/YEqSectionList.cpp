#include "dsp/equalizer/YEqSectionList.h"

namespace lh::dsp {

YEqSectionList::~YEqSectionList() {
    for (YEqSection* s : sections_) delete s;
}

void YEqSectionList::EnsureCount(int32_t count) {
    if (count <= sections_.GetCount()) return;
    sections_.SetCapacity(count);
    while (sections_.GetCount() < count) sections_.Append(new YEqSection());
}

}  // namespace lh::dsp
