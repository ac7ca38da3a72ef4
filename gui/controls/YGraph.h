#pragma once
// The least of a graph item that graph editors and meter views draw: a
// storable object with a paint operation. The drawing interface arrives
// with the window system; until then a graph paints nothing.
#include "plugin/parameters/YStorable.h"

class YDrawer;

class YGraph : public YStorable {
public:
    YGraph() = default;
    ~YGraph() override = default;

    // GUI thread.
    virtual void Paint(YDrawer* drawer) {}
};
