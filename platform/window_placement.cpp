// Placing a window before it is mapped. On X11 the window manager, not the
// program, frames a window, and it does so only after the window is mapped;
// a program that centres its window afterwards races the window manager's own
// placement and the user's first drag. Window managers of the extended window
// manager hints say in advance what frame they will give a window: asked with
// _NET_REQUEST_FRAME_EXTENTS, they set the window's _NET_FRAME_EXTENTS. The
// window is then placed once, from that answer, before it is mapped.

#include "window_placement.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tempiro::platform {
namespace {

// xcb hands out replies and errors allocated with malloc.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

enum AtomIndex { kSupportingWmCheck, kSupported, kRequestFrameExtents, kFrameExtents, kAtomCount };
using Atoms = std::array<xcb_atom_t, kAtomCount>;

// All the names in one round trip; nullopt when the server answers none.
std::optional<Atoms> InternAtoms(xcb_connection_t* connection) {
    constexpr std::array<const char*, kAtomCount> kNames = {
        "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_REQUEST_FRAME_EXTENTS",
        "_NET_FRAME_EXTENTS"};
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        const auto length = static_cast<std::uint16_t>(std::char_traits<char>::length(kNames[i]));
        cookies[i] = xcb_intern_atom(connection, 0, length, kNames[i]);
    }
    Atoms atoms{};
    bool complete = true;
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        if (reply == nullptr)
            complete = false;
        else
            atoms[i] = reply->atom;
    }
    if (!complete) return std::nullopt;
    return atoms;
}

// The 32-bit items of a property of `type`; empty when it is not set so.
std::vector<std::uint32_t> PropertyItems(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type,
                                         std::uint32_t maxItems) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, maxItems), nullptr));
    if (reply == nullptr || reply->type != type || reply->format != 32) return {};
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {items, items + xcb_get_property_value_length(reply.get()) / 4};
}

// The window manager's own window, if one runs: the window the root names in
// _NET_SUPPORTING_WM_CHECK, which names itself the same way (a window manager
// that died leaves the root's property behind, naming nothing or another
// window).
std::optional<xcb_window_t> RunningWindowManager(xcb_connection_t* connection, xcb_window_t root,
                                                 const Atoms& atoms) {
    const auto named =
        PropertyItems(connection, root, atoms[kSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    if (named.size() != 1) return std::nullopt;
    const auto self =
        PropertyItems(connection, named[0], atoms[kSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    if (self.size() != 1 || self[0] != named[0]) return std::nullopt;
    return named[0];
}

bool SupportsFrameRequests(xcb_connection_t* connection, xcb_window_t root, const Atoms& atoms) {
    const auto supported = PropertyItems(connection, root, atoms[kSupported], XCB_ATOM_ATOM, 4096);
    return std::find(supported.begin(), supported.end(), atoms[kRequestFrameExtents]) !=
           supported.end();
}

// Selects `mask` of a window that is not ours; false when the window is gone.
bool SelectEvents(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask) {
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection,
        xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask)));
    return error == nullptr;
}

// Ends a local event loop once the window manager has answered for `window`
// or has gone away. Every event goes on to the toolkit, which keeps its own
// idea of the window's frame from the same property.
class AnswerWatch : public QAbstractNativeEventFilter {
public:
    AnswerWatch(xcb_window_t window, xcb_atom_t extents, xcb_window_t windowManager)
        : m_window(window), m_extents(extents), m_windowManager(windowManager) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != QByteArrayLiteral("xcb_generic_event_t")) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (property->window == m_window && property->atom == m_extents &&
                    property->state == XCB_PROPERTY_NEW_VALUE) {
                    Finish();
                }
                break;
            }
            case XCB_DESTROY_NOTIFY:
                if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window ==
                    m_windowManager) {
                    m_windowManagerGone = true;
                    Finish();
                }
                break;
            default:
                break;
        }
        return false;
    }

    // Runs the toolkit's events, without the user's input, until the answer.
    void Wait() {
        if (!m_finished) m_loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    bool windowManagerGone() const { return m_windowManagerGone; }

private:
    void Finish() {
        m_finished = true;
        m_loop.quit();
    }

    xcb_window_t m_window;
    xcb_atom_t m_extents;
    xcb_window_t m_windowManager;
    QEventLoop m_loop;
    bool m_finished = false;
    bool m_windowManagerGone = false;
};

// Where the client area of size `client` goes so that its frame is centred in
// `area`; a frame larger than the area starts at its top left corner, so the
// caption stays within reach.
QRect CentredClientRect(const QRect& area, QSize client, const QMargins& frame) {
    const int frameWidth = client.width() + frame.left() + frame.right();
    const int frameHeight = client.height() + frame.top() + frame.bottom();
    const int x = area.x() + std::max(0, (area.width() - frameWidth) / 2);
    const int y = area.y() + std::max(0, (area.height() - frameHeight) / 2);
    return {QPoint(x + frame.left(), y + frame.top()), client};
}

}  // namespace

std::optional<QMargins> AnnouncedFrameExtents(QWidget& window) {
    // Other platforms may answer for X11 too (the offscreen one does, with no
    // connection behind it).
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr ||
        x11->connection() == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    // The window, with the type and decoration hints the window manager decides
    // the frame by, exists from here on; it is mapped only when shown.
    const auto id = static_cast<xcb_window_t>(window.winId());
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (tree == nullptr) return std::nullopt;
    const xcb_window_t root = tree->root;

    const std::optional<Atoms> atoms = InternAtoms(connection);
    if (!atoms) return std::nullopt;
    const std::optional<xcb_window_t> windowManager =
        RunningWindowManager(connection, root, *atoms);
    if (!windowManager || !SupportsFrameRequests(connection, root, *atoms)) return std::nullopt;
    // The window manager's leaving ends the wait (its window is destroyed then).
    if (!SelectEvents(connection, *windowManager, XCB_EVENT_MASK_STRUCTURE_NOTIFY))
        return std::nullopt;

    AnswerWatch watch(id, (*atoms)[kFrameExtents], *windowManager);
    QCoreApplication::instance()->installNativeEventFilter(&watch);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = (*atoms)[kRequestFrameExtents];
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
    watch.Wait();
    QCoreApplication::instance()->removeNativeEventFilter(&watch);
    if (watch.windowManagerGone()) return std::nullopt;
    const std::uint32_t noEvents = 0;
    xcb_discard_reply(connection, xcb_change_window_attributes_checked(connection, *windowManager,
                                                                       XCB_CW_EVENT_MASK, &noEvents)
                                      .sequence);

    // left, right, top, bottom, in the window system's pixels.
    const auto extents =
        PropertyItems(connection, id, (*atoms)[kFrameExtents], XCB_ATOM_CARDINAL, 4);
    if (extents.size() != 4) return std::nullopt;
    const QWindow* handle = window.windowHandle();
    const qreal ratio = handle != nullptr ? handle->devicePixelRatio() : 1.0;
    auto scaled = [ratio](std::uint32_t pixels) {
        return static_cast<int>(std::lround(static_cast<double>(pixels) / ratio));
    };
    return QMargins(scaled(extents[0]), scaled(extents[2]), scaled(extents[1]), scaled(extents[3]));
}

void PlaceCentred(QWidget& window) {
    const QMargins frame = AnnouncedFrameExtents(window).value_or(QMargins());
    if (const QScreen* screen = window.screen()) {
        window.setGeometry(CentredClientRect(screen->availableGeometry(), window.size(), frame));
    }
}

}  // namespace tempiro::platform
