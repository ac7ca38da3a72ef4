/*
 * Runs the handlers whose filter fits a key payload, lending each its own attachment through the
 * one payload they share.
 */
#include "core/concurrency/YKeyEvent.h"

bool YKeyEvent::Matches(const Filter& filter, const YKeyEventPayload& payload) {
    if (filter.kind != payload.kind || filter.keyCode != payload.keyCode) return false;
    // With filter modifiers 0x08 and payload 0x18, the subset test passes (0x08 & 0x18 is 0x08),
    // while the exact comparison below fails.
    if (filter.subsetMatch) return (filter.modifiers & payload.modifiers) == filter.modifiers;
    return filter.modifiers == payload.modifiers;
}

bool YKeyEvent::Deliver(YKeyEventPayload* payload, const char* where) {
    payload->modifiers &= ~kIgnoredModifiers;
    bool result = false;
    const int32_t count = HandlerCount();
    for (int32_t i = 0; i < count && i < HandlerCount(); ++i) {
        const YHandlerRecord record = HandlerAt(i);
        const auto* key = dynamic_cast<const KeyFilter*>(record.extra);
        if (key == nullptr || !Matches(key->filter, *payload)) continue;
        payload->attachmentKind = key->filter.attachmentKind;
        payload->attachment = key->filter.attachment;
        if (CallHandler(record, payload, where)) result = true;
    }
    return result;
}
