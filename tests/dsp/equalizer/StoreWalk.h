#pragma once
// Runs a store walk over a node in either direction, for the settings tests
// of the equaliser model and the side chain.
#include "plugin/parameters/YStoreContext.h"
#include "tests/io/xml/XmlTestSupport.h"

#include <string>

namespace eqtest {

// walk(context) writes into node.
template <class Walk>
void StoreInto(YXmlNode& node, Walk&& walk) {
    YStoreContext context{YStoreContext::kStoring, &node};
    walk(context);
}

// walk(context) reads the tree of an XML text.
template <class Walk>
void LoadFrom(const std::string& xml, Walk&& walk) {
    YXmlNode node(xmltest::S("root"));
    xmltest::ParseInto(node, xml);
    YStoreContext context{0, &node};
    walk(context);
}

}  // namespace eqtest
