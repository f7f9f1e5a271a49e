/*
 * Captures KWin's workspace as a GdkPixbuf, tests single pixels for the shield's colours and
 * writes pictures as PNG. A capture travels two ways: the raw pixels come through a pipe whose
 * write end is handed to KWin, while the size and stride come in the D-Bus reply. Only when both
 * are in can the bytes be checked, reordered and copied into an image, which the caller then owns
 * and must unref.
 */
#include "tests/e2e/kwin/KWinScreenshot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace norvane::e2e {

GdkPixbuf* captureWorkspace() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return nullptr;
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&pipeEnds[1], 1);  // takes the write end
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    // Filled in by the callback through a pointer to this stack frame, so the function must not
    // return between sending the call and seeing done.
    struct Reply {
        bool done = false;
        GVariant* value = nullptr;
        GError* error = nullptr;
    } reply;
    // Asynchronous because this thread has to empty the pipe meanwhile: a pipe holds little, and a
    // writer facing a full one blocks. The 0 in the parameters is an index into fds, not a
    // descriptor number.
    g_dbus_connection_call_with_unix_fd_list(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
        g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, fds, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* reply = static_cast<Reply*>(data);
            reply->value = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result,
                                                                           &reply->error);
            reply->done = true;
        },
        &reply);
    // The message holds its own reference while it is being sent. Ours has to go, since the read
    // below sees the end only when every copy of the write end is closed.
    g_object_unref(fds);
    // KWin writes the pixels and closes its end; ours was given away above.
    std::vector<guchar> pixels;
    guchar chunk[65536];
    // Ends at end of file or on a read error; a picture cut short is caught by the size check
    // further down.
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) pixels.insert(pixels.end(), chunk, chunk + got);
    close(pipeEnds[0]);
    while (!reply.done) g_main_context_iteration(nullptr, TRUE);
    g_object_unref(bus);
    if (!reply.value) {
        g_printerr("screenshot: %s\n", reply.error ? reply.error->message : "no reply");
        if (reply.error) g_error_free(reply.error);
        return nullptr;
    }
    GVariant* results = g_variant_get_child_value(reply.value, 0);
    guint32 width = 0, height = 0, stride = 0;
    g_variant_lookup(results, "width", "u", &width);
    g_variant_lookup(results, "height", "u", &height);
    g_variant_lookup(results, "stride", "u", &stride);
    g_variant_unref(results);
    g_variant_unref(reply.value);
    // Guards the loop below against reading past the buffer. Two 1024x768 outputs side by side at
    // 4 bytes a pixel without padding give stride 8192 and need 8192 * 768 = 6291456 bytes.
    if (!width || !height || pixels.size() < static_cast<size_t>(stride) * height) {
        g_printerr("screenshot: %ux%u stride %u, %zu bytes\n", width, height, stride, pixels.size());
        return nullptr;
    }
    // QImage's 32-bit formats keep each pixel as 0xAARRGGBB: B, G, R, A in memory.
    for (size_t row = 0; row < height; ++row)
        for (size_t x = 0; x < width; ++x) {
            // Rows are stride bytes apart, which may be more than width * 4. Swapping the first
            // and third byte gives the R, G, B, A order GdkPixbuf expects: the dark background
            // arrives as 21, 26, 13 and becomes 13, 26, 21. Alpha is forced to opaque.
            guchar* p = &pixels[row * stride + x * 4];
            std::swap(p[0], p[2]);
            p[3] = 255;
        }
    GdkPixbuf* borrowed = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   static_cast<int>(width), static_cast<int>(height),
                                                   static_cast<int>(stride), nullptr, nullptr);
    // borrowed only points into pixels, which is freed on return; the copy owns its memory.
    GdkPixbuf* image = gdk_pixbuf_copy(borrowed);
    g_object_unref(borrowed);
    return image;
}

bool shieldColourAt(GdkPixbuf* image, int x, int y) {
    // A point outside the picture counts as "not the shield", so a caller checking for its absence
    // also gets that answer when an output is missing.
    if (!image || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(image) || y >= gdk_pixbuf_get_height(image)) return false;
    const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    // Allows each channel to be off by 3: for the light background, red from 241 to 247 passes and
    // 240 does not.
    const auto near = [&](int r, int g, int b) {
        return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    };
    return near(244, 241, 232) || near(13, 26, 21);  // the light and the dark background
}

bool savePicture(GdkPixbuf* image, const std::filesystem::path& folder, const std::string& name) {
    // Lets a caller pass on a failed capture and get a plain false. A failed write also ends as
    // false, its reason dropped.
    if (!image) return false;
    std::filesystem::create_directories(folder);
    return gdk_pixbuf_save(image, (folder / (name + ".png")).c_str(), "png", nullptr, nullptr);
}

}  // namespace norvane::e2e
