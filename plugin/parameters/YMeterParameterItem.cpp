/*
 * Takes a destroyed meter out of the box that last noted it.
 */
#include "plugin/parameters/YMeterParameterItem.h"

#include "plugin/parameters/YMeterPostBox.h"

YMeterParameterItem::~YMeterParameterItem() {
    if (YMeterPostBox* box = postBox_.load(std::memory_order_acquire)) {
        box->Withdraw(this);
    }
}
