// x_window_shot WIDTH HEIGHT OUT.png: writes what the X server at $DISPLAY shows of its mapped
// top-level window of that size, as a PNG. Exit 1 while there is no such window (the caller asks
// again), 2 on any other failure.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: x_window_shot WIDTH HEIGHT OUT.png\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "x_window_shot: no X server at $DISPLAY\n");
        xcb_disconnect(connection);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t window = findWindow(connection, root, width, height);
    int result = 1;
    if (window) {
        const QImage picture = grab(connection, window, width, height);
        result = !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 2;
        if (result != 0) std::fprintf(stderr, "x_window_shot: cannot grab or write %s\n", argv[3]);
    }
    xcb_disconnect(connection);
    return result;
}
