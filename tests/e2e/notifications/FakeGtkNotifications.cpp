// A stand-in for GNOME Shell's org.gtk.Notifications on the session bus: takes
// the name and writes each call it receives as one line to standard output,
//   add <application id> <notification id> <title> <default action> <its target>
//   remove <application id> <notification id>
// so a test can answer the way the shell does (ActivateAction on the
// application). Runs until killed.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* introspection = R"(<node><interface name="org.gtk.Notifications">
  <method name="AddNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <method name="RemoveNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

std::string textOf(GVariant* fields, const char* key) {
    const char* value = nullptr;
    if (g_variant_lookup(fields, key, "&s", &value)) return value;
    return "-";
}

void called(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    const char* application = nullptr;
    const char* id = nullptr;
    if (std::string(method) == "AddNotification") {
        GVariant* fields = nullptr;
        g_variant_get(parameters, "(&s&s@a{sv})", &application, &id, &fields);
        std::string target = "-";
        if (GVariant* value = g_variant_lookup_value(fields, "default-action-target", nullptr)) {
            gchar* text = g_variant_print(value, TRUE);
            target = text;
            g_free(text);
            g_variant_unref(value);
        }
        std::printf("add %s %s %s %s %s\n", application, id, textOf(fields, "title").c_str(),
                    textOf(fields, "default-action").c_str(), target.c_str());
        g_variant_unref(fields);
    } else {
        g_variant_get(parameters, "(&s&s)", &application, &id);
        std::printf("remove %s %s\n", application, id);
    }
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main() {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable{called, nullptr, nullptr, {}};
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.gtk.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                   +[](GDBusConnection* bus, const char*, gpointer data) {
                       g_dbus_connection_register_object(bus, "/org/gtk/Notifications",
                                                         static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable,
                                                         nullptr, nullptr, nullptr);
                   },
                   +[](GDBusConnection*, const char*, gpointer) {
                       std::printf("owned\n");
                       std::fflush(stdout);
                   },
                   +[](GDBusConnection*, const char*, gpointer) { std::exit(1); }, info, nullptr);
    g_main_loop_run(loop);
}
