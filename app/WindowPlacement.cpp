// SPDX-License-Identifier: MIT
// Window placement: outer/client arithmetic, and the frame and position of
// a top-level window asked of the X server (EWMH _NET_FRAME_EXTENTS and
// _NET_SUPPORTING_WM_CHECK) or, on other platforms, of Qt.
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace app {

// Converts between a window's outer and client rectangles and finds out the frame that separates
// them. On X11 the frame, position and map state are read from the server by blocking requests;
// without an X11 connection, or before the window has been created, Qt's values or "unknown" are
// used. An unknown frame is an empty optional, distinct from zero margins, and OuterFromClient
// passes it on. AskFrameInAdvance can prompt the window manager to supply the frame early, and
// IsPlacementNews picks out the events after which these values are worth reading again.
bool ShowsTheControls(const QSize& outer) {
    return outer.width() >= kMinOuterSize.width() && outer.height() >= kMinOuterSize.height();
}

namespace {

// The title strip must lie in the area with its full height, and with kTitleGrip pixels of its
// width or all of a narrower strip. A caption of 0 is taken as one row, since an empty strip would
// intersect nothing.
bool TitleReachable(const QRect& outer, int caption, const QRect& area) {
    const QRect title(outer.left(), outer.top(), outer.width(), std::max(1, caption));
    const QRect part = title.intersected(area);
    return part.height() == title.height() && part.width() >= std::min(kTitleGrip, title.width());
}

// The least move along one axis that brings [start, start + length) inside
// [low, low + room), the length no longer than room.
int Into(int start, int length, int low, int room) {
    // With start 1800, length 400, low 0 and room 1920 the range is 0 to 1520, so the result is
    // 1520. A length above room would put the upper bound below the lower one, which std::clamp
    // does not allow.
    return std::clamp(start, low, low + room - length);
}

}  // namespace

// One area that holds the title bar and is large enough leaves the rectangle untouched, even if it
// partly hangs over an edge. Otherwise it is moved wholly into the area that needs the shortest
// move; on a tie the earlier area in the list wins.
QRect KeepReachable(const QRect& outer, int caption, const QList<QRect>& available) {
    for (const QRect& area : available) {
        if (TitleReachable(outer, caption, area) && outer.width() <= area.width() && outer.height() <= area.height())
            return outer;
    }
    std::optional<QRect> best;
    qint64 bestDistance = 0;
    for (const QRect& area : available) {
        if (area.isEmpty()) continue;
        // Shrinking to the area first is what keeps the length within the room that Into requires.
        const QSize size = outer.size().boundedTo(area.size());
        const QRect moved(Into(outer.left(), size.width(), area.left(), area.width()),
                          Into(outer.top(), size.height(), area.top(), area.height()), size.width(), size.height());
        const qint64 dx = moved.left() - outer.left(), dy = moved.top() - outer.top();
        const qint64 distance = dx * dx + dy * dy;
        if (!best || distance < bestDistance) {
            best = moved;
            bestDistance = distance;
        }
    }
    // With no areas, or only empty ones, the rectangle comes back as it was.
    return best.value_or(outer);
}

// An outer rectangle at 100,50 of 800 x 600 with a frame of 4 left, 24 top, 4 right and 4 bottom
// gives a client at 104,74 of 792 x 572. The size never falls below 1 x 1, so a frame larger than
// the outer rectangle cannot be undone by adding the margins again.
QRect ClientFromOuter(const QRect& outer, const QMargins& frame) {
    return QRect(outer.left() + frame.left(), outer.top() + frame.top(),
                 std::max(1, outer.width() - frame.left() - frame.right()),
                 std::max(1, outer.height() - frame.top() - frame.bottom()));
}

// Gives nothing unless the result is fit to keep: the frame must be known, without a negative
// side, and the outer size must reach kMinOuterSize.
std::optional<QRect> OuterFromClient(const QRect& client, const std::optional<QMargins>& frame) {
    if (!frame || frame->left() < 0 || frame->top() < 0 || frame->right() < 0 || frame->bottom() < 0)
        return std::nullopt;
    const QRect outer = client.marginsAdded(*frame);
    if (!ShowsTheControls(outer.size())) return std::nullopt;
    return outer;
}

namespace {

// xcb hands out replies allocated with malloc, which the caller must release with free, not
// delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The 0 has the server create a missing atom, so XCB_ATOM_NONE comes back only when the request
// itself fails.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The atoms of one connection; the application has only one.
struct Atoms {
    xcb_atom_t frameExtents;
    xcb_atom_t wmCheck;
    xcb_atom_t supported;
    xcb_atom_t requestFrameExtents;
};
const Atoms& AtomsOf(xcb_connection_t* c) {
    // Filled on the first call, at the cost of four round trips; later calls ignore c.
    static const Atoms atoms{Atom(c, "_NET_FRAME_EXTENTS"), Atom(c, "_NET_SUPPORTING_WM_CHECK"),
                             Atom(c, "_NET_SUPPORTED"), Atom(c, "_NET_REQUEST_FRAME_EXTENTS")};
    return atoms;
}

// The 32-bit items of a property, or nothing when it is absent.
std::optional<std::vector<uint32_t>> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom,
                                              xcb_atom_t type) {
    // The length is counted in 32-bit units, so at most 1024 items are read and a longer list is
    // cut there.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return std::nullopt;
    const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, hence the division by 4.
    return std::vector<uint32_t>(items, items + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
}

}  // namespace

// There are three outcomes: the margins, zero margins when no window manager runs, and nothing
// while the frame is still unknown. Callers wait or try again on the last, so it must not be
// merged with zero margins.
std::optional<QMargins> FrameOf(const QWidget* window) {
    xcb_connection_t* c = X11Connection();
    if (c && !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;  // not even on the screen yet
    if (!c) {
        const QRect outer = window->frameGeometry(), client = window->geometry();
        return QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                        outer.bottom() - client.bottom());
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const Atoms& atoms = AtomsOf(c);
    if (auto extents = Property(c, id, atoms.frameExtents, XCB_ATOM_CARDINAL); extents && extents->size() == 4) {
        // Sides are cardinals; one far too large for a frame is a negative one.
        auto side = [&](int i) { return static_cast<int>(static_cast<int32_t>((*extents)[i])); };
        // Items 4, 4, 24, 5 become QMargins(4, 24, 4, 5), as QMargins takes left, top, right,
        // bottom. An item of 0xFFFFFFFC becomes -4, which OuterFromClient refuses.
        return QMargins(side(0), side(2), side(1), side(3));  // left, right, top, bottom on the wire
    }
    const auto check = Property(c, RootOf(c, id), atoms.wmCheck, XCB_ATOM_WINDOW);
    if (!check || check->empty()) return QMargins();  // no window manager: no frame
    return std::nullopt;
}

// Blocks the calling thread for up to a second, and returns at once when the frame is already
// known or there is no manager to ask.
void AskFrameInAdvance(const QWidget* window) {
    xcb_connection_t* c = X11Connection();
    if (!c || !window->testAttribute(Qt::WA_WState_Created) || FrameOf(window)) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = RootOf(c, id);
    const Atoms& atoms = AtomsOf(c);
    const auto supported = Property(c, root, atoms.supported, XCB_ATOM_ATOM);
    // A manager that does not list the request would never answer, and the loop below would run
    // for its full second.
    if (!supported || std::find(supported->begin(), supported->end(), atoms.requestFrameExtents) == supported->end())
        return;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = atoms.requestFrameExtents;
    // The event goes to the root window with the substructure masks because window managers listen
    // there; the window meant is named inside the event.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(c);
    // The manager answers by setting the property, within a millisecond or
    // so; Qt's own event reader owns the connection's events, so the
    // property is asked for until it is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!FrameOf(window) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QRect ClientOnScreen(const QWidget* window) {
    xcb_connection_t* c = X11Connection();
    if (!c || !window->testAttribute(Qt::WA_WState_Created)) return window->geometry();
    const auto id = static_cast<xcb_window_t>(window->winId());
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry) return window->geometry();
    // The geometry's own x and y are relative to the parent, which is the manager's frame once it
    // has reparented the window. Translating the client's corner 0,0 to the root gives the place
    // on the screen.
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr));
    if (!origin) return window->geometry();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool IsViewable(const QWidget* window) {
    xcb_connection_t* c = X11Connection();
    if (!c || !window->testAttribute(Qt::WA_WState_Created)) return window->isVisible();
    const auto id = static_cast<xcb_window_t>(window->winId());
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    // Viewable means that the window and all its ancestors are mapped, so a window inside a frame
    // not yet mapped does not count.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool IsPlacementNews(const QWidget* window, const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, such as the ConfigureNotify a manager sends
    // after moving a window; masking it lets those count too.
    switch (event->response_type & 0x7F) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_EXPOSE:  // the manager has shown the framed window
            return true;
        case XCB_PROPERTY_NOTIFY: {
            xcb_connection_t* c = X11Connection();
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            // Properties change often for other reasons, so only this window's frame extents
            // count.
            return c && property->window == static_cast<xcb_window_t>(window->winId()) &&
                   property->atom == AtomsOf(c).frameExtents;
        }
        default:
            return false;
    }
}

}  // namespace app
