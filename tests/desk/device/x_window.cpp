// The mapped top-level window of a given size on the X server at $DISPLAY, seen and used as a user
// would:
//   x_window WIDTH HEIGHT shot OUT.png   writes what the server shows of it, as a PNG;
//   x_window WIDTH HEIGHT click X Y      clicks the left button at X,Y of the window.
// Exit 1 while there is no such window (the caller asks again), 2 on any other failure.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> owned(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

// The first mapped child of the root with exactly this size; 0 when there is none.
xcb_window_t findWindow(xcb_connection_t* connection, xcb_window_t root, int width, int height) {
    auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto attributes = owned(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr));
        if (geometry && geometry->width == width && geometry->height == height) return children[i];
    }
    return 0;
}

// Pixels of a 24- or 32-bit window in the server's 32-bit little-endian layout, alpha dropped.
QImage grab(xcb_connection_t* connection, xcb_window_t window, int width, int height) {
    auto image = owned(xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr));
    if (!image || (image->depth != 24 && image->depth != 32)) return {};
    const int length = xcb_get_image_data_length(image.get());
    if (length < width * height * 4) return {};
    const QImage view(xcb_get_image_data(image.get()), width, height, width * 4, QImage::Format_RGB32);
    return view.copy();
}

// A press and a release at x,y, delivered to the program that made the window as the server
// would deliver the user's.
bool click(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, int x, int y) {
    for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.time = XCB_CURRENT_TIME;
        event.root = root;
        event.event = window;
        event.child = XCB_NONE;
        event.event_x = static_cast<int16_t>(x);
        event.event_y = static_cast<int16_t>(y);
        event.root_x = static_cast<int16_t>(x);
        event.root_y = static_cast<int16_t>(y);
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        event.same_screen = 1;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
    // A round trip: the server has handled both before we hang up (it may drop what a client that
    // already went away left unread).
    auto answered = owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return answered != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const bool shot = argc == 5 && std::string(argv[3]) == "shot";
    const bool clicking = argc == 6 && std::string(argv[3]) == "click";
    if (!shot && !clicking) {
        std::fprintf(stderr, "usage: x_window WIDTH HEIGHT shot OUT.png | x_window WIDTH HEIGHT click X Y\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "x_window: no X server at $DISPLAY\n");
        xcb_disconnect(connection);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t window = findWindow(connection, root, width, height);
    int result = 1;
    if (window && shot) {
        const QImage picture = grab(connection, window, width, height);
        result = !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[4]), "PNG") ? 0 : 2;
        if (result != 0) std::fprintf(stderr, "x_window: cannot grab or write %s\n", argv[4]);
    } else if (window) {
        result = click(connection, root, window, std::atoi(argv[4]), std::atoi(argv[5])) ? 0 : 2;
    }
    xcb_disconnect(connection);
    return result;
}
