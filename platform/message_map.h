#pragma once

// Static message maps: each class that handles messages keeps a table of entries
// (a window message, or a command/notification from a control) chained to its
// base class's table. The layer looks a message up along the chain, most
// derived class first, and falls back to its default handling when no class
// claims it. Declaring a map is a few lines per class:
//
//     class CMyDlg : public CDialog {
//         ...
//         void OnPaint();
//         void OnBrowse();
//         DECLARE_MESSAGE_MAP()
//     };
//
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_PAINT()
//         ON_BN_CLICKED(IDC_BROWSE, &CMyDlg::OnBrowse)
//     END_MESSAGE_MAP()

#include <type_traits>

#include "win_types.h"

class CCmdTarget;

namespace tempiro::platform {

// Calls the handler of an entry on the object the message is for.
using HandlerThunk = LRESULT (*)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message = 0;                // WM_COMMAND for commands and control notifications
    UINT code = 0;                   // notification code (BN_CLICKED, which is a plain command)
    UINT id = 0;                     // command or control identifier; 0 for window messages
    HandlerThunk handler = nullptr;  // nullptr ends a table
};

struct MessageMap {
    const MessageMap* (*base)();  // nullptr at the root of the chain
    const MessageMapEntry* entries;
};

// The first entry along the chain that claims the message, or nullptr.
const MessageMapEntry* FindMessageEntry(const MessageMap* map, UINT message, UINT code, UINT id);

template <class>
struct HandlerTraits;
template <class Class, class Result>
struct HandlerTraits<Result (Class::*)()> {
    using Owner = Class;
};

// Adapts a member handler `void C::f()` or `R C::f()` (a handle or a number) to the
// table's one call shape. The object is the one whose map holds the entry, so the
// downcast is the class the handler belongs to.
template <auto Handler>
LRESULT CallHandler(CCmdTarget& target, WPARAM, LPARAM) {
    using Owner = typename HandlerTraits<decltype(Handler)>::Owner;
    auto& self = static_cast<Owner&>(target);
    using Result = decltype((self.*Handler)());
    if constexpr (std::is_void_v<Result>) {
        (self.*Handler)();
        return 0;
    } else if constexpr (std::is_pointer_v<Result>) {
        return reinterpret_cast<LRESULT>((self.*Handler)());
    } else {
        return static_cast<LRESULT>((self.*Handler)());
    }
}

}  // namespace tempiro::platform

#define DECLARE_MESSAGE_MAP()                                              \
protected:                                                                 \
    static const ::tempiro::platform::MessageMap* GetThisMessageMap();     \
    const ::tempiro::platform::MessageMap* GetMessageMap() const override; \
                                                                           \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                               \
    const ::tempiro::platform::MessageMap* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                                          \
    }                                                                        \
    const ::tempiro::platform::MessageMap* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;                         \
        using TheBaseClass = baseClass;                                      \
        static constexpr ::tempiro::platform::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                  \
    {}                                                                                     \
    }                                                                                      \
    ;                                                                                      \
    static constexpr ::tempiro::platform::MessageMap map{&TheBaseClass::GetThisMessageMap, \
                                                         entries};                         \
    return &map;                                                                           \
    }

#define TEMPIRO_MAP_ENTRY(message, code, id, handler)                              \
    ::tempiro::platform::MessageMapEntry{(message), (code), static_cast<UINT>(id), \
                                         &::tempiro::platform::CallHandler<handler>},

#define ON_COMMAND(id, handler) TEMPIRO_MAP_ENTRY(WM_COMMAND, 0, id, handler)
#define ON_BN_CLICKED(id, handler) TEMPIRO_MAP_ENTRY(WM_COMMAND, BN_CLICKED, id, handler)
#define ON_WM_PAINT() TEMPIRO_MAP_ENTRY(WM_PAINT, 0, 0, &ThisClass::OnPaint)
#define ON_WM_QUERYDRAGICON() TEMPIRO_MAP_ENTRY(WM_QUERYDRAGICON, 0, 0, &ThisClass::OnQueryDragIcon)
