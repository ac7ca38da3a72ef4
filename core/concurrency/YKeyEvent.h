#pragma once
// The key event of controls and windows: its handlers carry a filter (key
// code, modifiers, kind) and an attachment that the run hands to the
// matching handler through the payload.
#include <cstdint>

#include "core/concurrency/YEvent.h"

// An object a key handler carries; owned by the handler when its
// attachment kind is kOwnedAttachment.
class YKeyAttachment {
public:
    virtual ~YKeyAttachment() = default;
};

struct YKeyEventPayload : YEventPayload {
    int32_t keyCode = 0;
    uint32_t modifiers = 0;
    int32_t kind = 0;
    // Filled by the run from the matching handler.
    int32_t attachmentKind = 0;
    YKeyAttachment* attachment = nullptr;
};

class YKeyEvent : public YEvent<YKeyEventPayload> {
public:
    static constexpr int32_t kOwnedAttachment = 2;
    // The lowest three modifier bits take no part in matching.
    static constexpr uint32_t kIgnoredModifiers = 0x7;

    struct Filter {
        int32_t keyCode = 0;
        uint8_t modifiers = 0;
        bool subsetMatch = false;  // every filter bit set, others allowed
        uint8_t kind = 0;
        int32_t attachmentKind = 0;
        YKeyAttachment* attachment = nullptr;
    };

    // Connects a handler that runs only for matching key payloads. With
    // attachment kind kOwnedAttachment the event deletes the attachment when
    // the handler is removed.
    template <typename T>
    void ConnectKey(T* target, void (std::type_identity_t<T>::*method)(YKeyEventPayload*), const Filter& filter) {
        YHandlerRecord record = MakeRecord(target, method);
        record.extra = new KeyFilter(filter);
        AddHandler(record);
    }

protected:
    // Runs every matching handler in list order (none stops the others);
    // true when at least one returned normally.
    bool Deliver(YKeyEventPayload* payload, const char* where) override;

private:
    struct KeyFilter : YHandlerExtra {
        explicit KeyFilter(const Filter& f) : filter(f) {}
        ~KeyFilter() override {
            if (filter.attachmentKind == kOwnedAttachment) delete filter.attachment;
        }
        Filter filter;
    };
    static bool Matches(const Filter& filter, const YKeyEventPayload& payload);
};
