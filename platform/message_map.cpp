/*
 * Looks a message up along a chain of static tables and calls its handler. FindMessageEntry walks
 * from the given map through each base map to the root. CCmdTarget's map is that root, with an
 * empty table. OnCmdMsg matches commands by code and id; DispatchMessage matches window messages
 * with code and id zero.
 */
#include "message_map.h"

#include "wnd.h"

namespace tempiro::platform {

const MessageMapEntry* FindMessageEntry(const MessageMap* map, UINT message, UINT code, UINT id) {
    for (; map != nullptr; map = map->base != nullptr ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->handler != nullptr; ++entry) {
            // The first match wins, so a derived class's entry hides one for the same message in
            // its base.
            if (entry->message == message && entry->code == code && entry->id == id) return entry;
        }
    }
    return nullptr;
}

}  // namespace tempiro::platform

namespace {
// The one value-initialised entry has a null handler, so the table ends at once.
constexpr tempiro::platform::MessageMapEntry kNoEntries[] = {{}};
}

const tempiro::platform::MessageMap* CCmdTarget::GetThisMessageMap() {
    static constexpr tempiro::platform::MessageMap map{nullptr, kNoEntries};
    return &map;
}

const tempiro::platform::MessageMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const auto* entry = tempiro::platform::FindMessageEntry(GetMessageMap(), WM_COMMAND, code, id);
    if (entry == nullptr) return FALSE;
    entry->handler(*this, 0, 0);
    return TRUE;
}

BOOL CCmdTarget::DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    const auto* entry = tempiro::platform::FindMessageEntry(GetMessageMap(), message, 0, 0);
    if (entry == nullptr) return FALSE;
    result = entry->handler(*this, wParam, lParam);
    return TRUE;
}
