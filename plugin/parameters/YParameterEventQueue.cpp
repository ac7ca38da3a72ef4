#include "plugin/parameters/YParameterEventQueue.h"

#include <algorithm>
#include <cstring>

double YParameterEventQueue::CurrentValue() const {
    const Point& p0 = points[0];
    const Point& p1 = points[1];
    if (p0.position > 0) {
        return p0.value;
    }
    // In doubles: an end-of-block point minus a passed start overflows int32.
    const double d = double(p1.position) - double(p0.position);
    if (d <= 0.0) {
        return p1.value;
    }
    const double t = std::min(d, -double(p0.position));
    return std::clamp(p0.value + t * (p1.value - p0.value) / d, 0.0, 1.0);
}

void YParameterEventQueue::Insert(int32_t position, double value) {
    int32_t slot = 1;
    if (position != kEndOfBlock) {
        // The first point at or after position; hosts send points in order,
        // so it is searched from the end.
        slot = count;
        while (slot > 1 && points[slot - 1].position >= position) {
            --slot;
        }
        slot = std::min(slot, kPointCount - 1);
    }
    points[slot] = {position, value};
    count = int8_t(slot + 1);
}

bool YParameterEventQueue::Advance(int32_t n) {
    // Several points may lie behind when a sub-block spans them: the ramp
    // goes on from the last one passed. The points left are moved down and
    // moved on in one pass: a block of events passes one point per
    // sub-block, and a second pass over the queue would double the work.
    int32_t passed = 0;
    while (count - passed >= 3 && points[passed + 1].position - n <= 0) {
        ++passed;
    }
    const int32_t left = count - passed;
    for (int32_t i = 0; i < left; ++i) {
        points[i] = {points[i + passed].position - n, points[i + passed].value};
    }
    count = int8_t(left);
    return IsFinished();
}

void YParameterEventList::PushFront(YParameterEventQueue* node) {
    node->previous = nullptr;
    node->next = head_;
    if (head_ != nullptr) {
        head_->previous = node;
    } else {
        tail_ = node;
    }
    head_ = node;
    ++count_;
}

void YParameterEventList::Append(YParameterEventQueue* node) {
    node->next = nullptr;
    node->previous = tail_;
    if (tail_ != nullptr) {
        tail_->next = node;
    } else {
        head_ = node;
    }
    tail_ = node;
    ++count_;
}

void YParameterEventList::Unlink(YParameterEventQueue* node) {
    (node->previous != nullptr ? node->previous->next : head_) = node->next;
    (node->next != nullptr ? node->next->previous : tail_) = node->previous;
    node->previous = nullptr;
    node->next = nullptr;
    --count_;
}

YParameterEventQueue* YParameterEventList::PopFront() {
    YParameterEventQueue* node = head_;
    if (node != nullptr) {
        Unlink(node);
    }
    return node;
}

YParameterEventQueue* YParameterEventList::Find(int32_t index) const {
    for (YParameterEventQueue* node = head_; node != nullptr; node = node->next) {
        if (node->index == index) {
            return node;
        }
    }
    return nullptr;
}
