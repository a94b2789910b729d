// Windows on the X server of DISPLAY, for the shell tests of the real program:
//
//     x11_window wait [--pid PID] NAME
//         Waits until a window of that name is on screen and prints its id.
//     x11_window watch [--pid PID] NAME
//         The same, then "ID X Y WIDTH HEIGHT": where its frame (the window
//         itself, without a window manager) was the moment it came on screen.
//         Then a line "moved X Y" for every later move of that frame, until
//         the window is hidden or destroyed.
//     x11_window gone ID
//         Waits until the window ID is off screen (hidden or destroyed).
//     x11_window unplaced-dialog
//         Shows a dialog window that asks for no place, prints where its frame
//         lands as "X Y WIDTH HEIGHT", and ends.
//
// With --pid a wait ends, with status 2, when that process ends before its
// window is there. On screen means viewable: the window is mapped, and so is
// every window around it. Waits follow the server's events (maps,
// reparenting, names, new windows) and nothing else, with no time limit of
// their own. Where a frame was when it came on screen is read from the
// server's events in their order, so a move right after is not mistaken for
// the first place.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

xcb_atom_t InternAtom(xcb_connection_t* connection, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The windows of the screen as the server's events tell of them, and waits
// for those events.
class Screen {
public:
    Screen(xcb_connection_t* connection, int pidfd)
        : m_connection(connection),
          m_root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root),
          m_pidfd(pidfd),
          m_netWmName(InternAtom(connection, "_NET_WM_NAME")),
          m_utf8(InternAtom(connection, "UTF8_STRING")) {
        // The root's children (frames, and windows nobody frames) report
        // creation, moves and maps in one stream, in the server's order.
        Select(m_root);
    }

    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // Waits until a window named `name` is on screen; nullopt when the X
    // server is lost or the process behind the pid ends first.
    std::optional<xcb_window_t> WaitForWindow(const std::string& name) {
        for (;;) {
            if (const auto window = Scan(m_root, name)) {
                // Every event from before the window was seen on screen is in:
                // the map of its frame among them.
                Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(
                    m_connection, xcb_get_input_focus(m_connection), nullptr));
                while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)})
                    Record(*event);
                return window;
            }
            Reply<xcb_generic_event_t> event = NextEvent(true);
            if (event == nullptr) {
                std::fprintf(stderr, "x11_window: '%s' never showed\n", name.c_str());
                return std::nullopt;
            }
            do Record(*event);
            while (event.reset(xcb_poll_for_event(m_connection)), event != nullptr);
        }
    }

    // Waits until `window` is no longer viewable; false when the X server is
    // lost first.
    bool WaitUntilGone(xcb_window_t window) {
        Select(window);
        for (;;) {
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
            if (attributes == nullptr || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                return true;
            if (NextEvent(false) == nullptr) return false;
        }
    }

    // Where the frame around `window` was when it came on screen: from the
    // events where they tell (the frame was mapped while we listened), else
    // from the server now.
    Rect PlaceWhenShown(xcb_window_t frame) {
        if (auto found = m_topLevels.find(frame);
            found != m_topLevels.end() && found->second.whenShown) {
            return *found->second.whenShown;
        }
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, frame), nullptr));
        return geometry != nullptr
                   ? Rect{geometry->x, geometry->y, geometry->width, geometry->height}
                   : Rect{};
    }

    // Prints every move of `frame` until `window` is hidden or destroyed.
    void ReportMoves(xcb_window_t window, xcb_window_t frame) {
        Rect last = PlaceWhenShown(frame);
        while (Reply<xcb_generic_event_t> event = NextEvent(false)) {
            const auto type = event->response_type & 0x7f;
            // Once the window goes, the window manager takes its frame apart.
            if ((type == XCB_UNMAP_NOTIFY &&
                 reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->window ==
                     window) ||
                (type == XCB_DESTROY_NOTIFY &&
                 reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window ==
                     window)) {
                return;
            }
            if (type != XCB_CONFIGURE_NOTIFY) continue;
            const auto* configure =
                reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
            if (configure->event != m_root || configure->window != frame) continue;
            if (configure->x != last.x || configure->y != last.y) {
                last = {configure->x, configure->y, configure->width, configure->height};
                std::printf("moved %d %d\n", last.x, last.y);
                std::fflush(stdout);
            }
        }
    }

private:
    struct TopLevel {
        std::optional<Rect> now;  // unknown for one made before we listened
        std::optional<Rect> whenShown;
    };

    void Select(xcb_window_t window) {
        // Selected before the window is looked at: a change after the look
        // comes as an event. A window destroyed meanwhile makes an error,
        // which comes as an event too, and is harmless.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }

    // Keeps where the root's children are, and where each was when mapped.
    void Record(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto& create = reinterpret_cast<const xcb_create_notify_event_t&>(event);
                if (create.parent == m_root)
                    m_topLevels[create.window].now =
                        Rect{create.x, create.y, create.width, create.height};
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto& configure =
                    reinterpret_cast<const xcb_configure_notify_event_t&>(event);
                if (configure.event == m_root)
                    m_topLevels[configure.window].now =
                        Rect{configure.x, configure.y, configure.width, configure.height};
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
                if (map.event != m_root) break;
                TopLevel& top = m_topLevels[map.window];
                if (!top.whenShown && top.now) top.whenShown = top.now;
                break;
            }
            default:
                break;
        }
    }

    // The next event; nullptr when the X server is lost or, if `untilExit`,
    // the process behind the pid ends.
    Reply<xcb_generic_event_t> NextEvent(bool untilExit) {
        for (;;) {
            if (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) return event;
            if (xcb_connection_has_error(m_connection) != 0) {
                std::fputs("x11_window: lost the X server\n", stderr);
                return nullptr;
            }
            const bool watchPid = untilExit && m_pidfd >= 0;
            pollfd watched[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0},
                                 {m_pidfd, POLLIN, 0}};
            if (poll(watched, watchPid ? 2 : 1, -1) < 0) continue;
            if (watchPid && (watched[1].revents & POLLIN) != 0) {
                std::fputs("x11_window: the program ended\n", stderr);
                return nullptr;
            }
        }
    }

    // Every window of the tree reports its changes from now on, and the first
    // viewable window of the name, if there is one, is returned.
    std::optional<xcb_window_t> Scan(xcb_window_t window, const std::string& name) {
        Select(window);
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            (Name(window, m_netWmName, m_utf8) == name ||
             Name(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == name)) {
            return window;
        }
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (tree == nullptr) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const std::vector<xcb_window_t> list(children,
                                             children + xcb_query_tree_children_length(tree.get()));
        for (xcb_window_t child : list) {
            if (auto found = Scan(child, name)) return found;
        }
        return std::nullopt;
    }

    std::optional<std::string> Name(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1024),
            nullptr));
        if (reply == nullptr || reply->type != type || reply->format != 8) return std::nullopt;
        const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(text,
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    int m_pidfd;
    xcb_atom_t m_netWmName;
    xcb_atom_t m_utf8;
    std::map<xcb_window_t, TopLevel> m_topLevels;
};

// The outermost window around `window` below the root: the window manager's
// frame, or the window itself where nothing frames it.
xcb_window_t FrameOf(xcb_connection_t* connection, xcb_window_t window) {
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (tree == nullptr || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

void PrintRect(const Rect& rect) {
    std::printf("%d %d %d %d\n", rect.x, rect.y, rect.width, rect.height);
    std::fflush(stdout);
}

int ShowUnplacedDialog(Screen& screen) {
    xcb_connection_t* connection = screen.connection();
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.root(), 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // A dialog, as the program's window is; no WM_NORMAL_HINTS, so no place
    // of its own.
    const xcb_atom_t type = InternAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = InternAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1,
                        &dialog);
    const std::string name = "unplaced dialog " + std::to_string(window);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(name.size()), name.data());
    xcb_map_window(connection, window);
    xcb_flush(connection);
    if (!screen.WaitForWindow(name)) return 1;
    PrintRect(screen.PlaceWhenShown(FrameOf(connection, window)));
    return 0;
}

int Usage() {
    std::fputs("usage: x11_window wait|watch [--pid PID] NAME | x11_window unplaced-dialog\n",
               stderr);
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string_view command = args[0];
    int pidfd = -1;
    std::string name;
    if (command == "unplaced-dialog") {
        if (args.size() != 1) return Usage();
    } else if (command == "gone") {
        if (args.size() != 2) return Usage();
    } else if (command != "wait" && command != "watch") {
        return Usage();
    } else if (args.size() == 2) {
        name = args[1];
    } else if (args.size() == 4 && args[1] == "--pid") {
        const long pid = std::strtol(argv[3], nullptr, 10);
        pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (pidfd < 0) {
            std::fprintf(stderr, "x11_window: process %ld has ended\n", pid);
            return 2;
        }
        name = args[3];
    } else {
        return Usage();
    }

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fputs("x11_window: cannot reach the X server\n", stderr);
        return 1;
    }
    Screen screen(connection, pidfd);
    int status = 0;
    if (command == "unplaced-dialog") {
        status = ShowUnplacedDialog(screen);
    } else if (command == "gone") {
        const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
        status = screen.WaitUntilGone(window) ? 0 : 1;
    } else if (const auto window = screen.WaitForWindow(name)) {
        std::printf("0x%x", *window);
        if (command == "watch") {
            const xcb_window_t frame = FrameOf(connection, *window);
            std::putchar(' ');
            PrintRect(screen.PlaceWhenShown(frame));
            screen.ReportMoves(*window, frame);
        } else {
            std::putchar('\n');
        }
    } else {
        status = 2;
    }
    xcb_disconnect(connection);
    return status;
}
