/*
 * Places points that cannot simply go last in a parameter's ramp, and links queues into lists.
 * Insert falls back on InsertInPlace, which works on the same stored array, elapsed count and
 * start index that PassPoints moves. A node carries its own links, so it can be in one list at a
 * time.
 */
#include "plugin/parameters/YParameterEventQueue.h"

#include <algorithm>

void YParameterEventQueue::Reset(Point a, Point b) {
    elapsed_ = 0;
    first_ = 0;
    count_ = 2;
    stored_[0] = {a.position, a.value};
    stored_[1] = {b.position, b.value};
}

void YParameterEventQueue::InsertInPlace(int32_t position, double value) {
    if (count_ >= kPointCount && first_ > 0) {
        // The passed points make room at the end.
        const int32_t left = Count();
        std::copy_n(stored_ + first_, left, stored_);
        first_ = 0;
        count_ = int8_t(left);
    }
    // Slot 0 is where the ramp starts and is kept. An end-of-block point takes slot 1 and so drops
    // all later points.
    int32_t slot = 1;
    if (position != kEndOfBlock) {
        // The first point at or after position; hosts send points in order,
        // so it is searched from the end.
        slot = Count();
        while (slot > 1 && At(slot - 1).position >= position) {
            --slot;
        }
        slot = std::min(slot, kPointCount - 1);
    }
    stored_[first_ + slot] = {elapsed_ + position, value};
    // Cuts off what followed: with points at 0, 10 and 20, inserting at 10 takes slot 1 and leaves
    // two points.
    count_ = int8_t(first_ + slot + 1);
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

// node must be in this list, because a null link is taken to mean the list's own end.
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
