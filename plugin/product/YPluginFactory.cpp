/*
 * Builds the warning text by plain appending, with name and message passed through unchanged.
 */
#include "plugin/product/YPluginFactory.h"

YString CreationFailureText(const YString& pluginName, const YString& message) {
    YString text = "Could not create plugin "_ys;
    text += pluginName;
    text += ".\n\nError: "_ys;
    text += message;
    return text;
}
