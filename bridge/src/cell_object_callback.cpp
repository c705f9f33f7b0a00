#include "cell_object_callback.h"

#include <cstring>
#include <new>

#include "bridge_object.h"

namespace tarvo::bridge {

void CellObjectCallback(int32_t event, intptr_t param, void *userData) {
    auto *object = static_cast<BridgeObject *>(userData);
    // One node per notification. Without memory this notification is dropped; later ones are
    // queued as usual.
    auto *node = new (std::nothrow) NotificationNode{};
    if (node == nullptr) return;

    // The driver's text and record live on its monitor thread and are reused as soon as this
    // call returns, so the receiver gets the bridge's own copies.
    node->event = event;
    switch (event) {
        case EventCallerId: {
            const auto *text = reinterpret_cast<const char *>(param);
            if (text != nullptr) {
                std::memcpy(node->callerNumber, text, strnlen(text, kCallerNumberLength));
            }
            node->param = reinterpret_cast<intptr_t>(node->callerNumber);
            break;
        }
        case EventSms: {
            const auto *record = reinterpret_cast<const SmsRecord *>(param);
            if (record != nullptr) std::memcpy(&node->smsRecord, record, sizeof(SmsRecord));
            node->param = reinterpret_cast<intptr_t>(&node->smsRecord);
            break;
        }
        case EventLongSms: {
            const auto *record = reinterpret_cast<const LongSmsRecord *>(param);
            node->longSmsRecord.reset(new (std::nothrow) LongSmsRecord{});
            if (node->longSmsRecord == nullptr) {
                delete node;
                return;
            }
            if (record != nullptr) std::memcpy(node->longSmsRecord.get(), record, sizeof *record);
            node->param = reinterpret_cast<intptr_t>(node->longSmsRecord.get());
            break;
        }
        default:
            // Integer parameters, and codes this bridge does not know, pass unchanged.
            node->param = param;
            break;
    }

    appendNode(*object, node);
    object->wakeEvent.signal();
}

}  // namespace tarvo::bridge
