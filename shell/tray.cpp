// The tray icon is a StatusNotifierItem of our own on the session bus, and its menu a com.canonical.dbusmenu beside
// it: the indicator libraries offer no primary click and no tooltip, while every tray host calls the item's
// Activate on a left click and shows its ToolTip.
#include "shell/tray.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace quillmoor_shell {
namespace {

// This well-known name is used in two ways: setup_tray asks which connection owns it, then watches
// it, so that a tray host started later is noticed. As the interface name it also goes into the
// registration call.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// The object paths must match what hosts are told. A host is given a bus name at registration and
// looks for the item at this path, then learns kMenuPath from the item's Menu property.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

// GDBus checks incoming calls against this description, so a method or argument type that differs
// from it does not reach method_call, and the handlers can unpack parameters without testing their
// types. The order of the two interfaces matters: setup_tray takes the item as interfaces[0] and
// the menu as interfaces[1].
constexpr const char* kInterfaces = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)XML";

// The menu: the root (id 0) and its two items, in this order.
struct MenuItem {
  // Must be unique and not 0, since 0 stands for the root in properties, layout and known.
  int id;
  const char* label;
};
// clicked chooses the action by position in this array, so a reordered or inserted item needs a
// matching change there.
constexpr MenuItem kItems[] = {{1, "显示 Quillmoor"}, {2, "退出"}};

// Holds one reference on the bus and one on the pixmaps. When setup breaks off, fail releases
// both; after a successful setup they are kept for good.
struct Tray {
  DesktopShell* shell = nullptr;
  GDBusConnection* bus = nullptr;
  // Either the name that setup_tray requested or, if that was not granted, the connection's unique
  // name. watcher_appeared registers with it again, so it has to stay set.
  std::string name;             // the bus name that the item is registered under
  // A unique connection name, which changes when the watcher restarts. Comparing it tells a new
  // watcher from the one that already knows the item.
  std::string watcher_owner;    // the watcher that it was registered with
  GVariant* pixmaps = nullptr;  // the default window icon as the hosts take it
};

// The D-Bus callbacks read this without a null check. That holds because setup_tray sets it before
// it registers any object, and fail clears it after those objects are unregistered.
Tray* tray = nullptr;  // lives as long as the process

void show_window() { (void)tray->shell->show_main(); }

// Sets the quitting flag before asking for the exit, so code that runs during the exit can already
// see it. If there is no application or no state yet, the exit is still requested.
void quit() {
  if (auto* app = tray->shell->application(); app && app->state) app->state->quitting = true;
  tray->shell->request_exit(0);
}

// Width, height and ARGB32 in network byte order, from the RGBA pixels.
GVariant* icon_pixmaps() {
  // The builder starts with the full type, so when there is no default icon the result is still a
  // valid, empty a(iiay).
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (auto rgba = default_window_icon()) {
    std::string argb(rgba->size(), '\0');
    // Moves alpha from the last byte of each pixel to the first: RGBA 11 22 33 FF becomes FF 11 22
    // 33. The bound i + 3 keeps a trailing partial pixel from being read past the end.
    for (size_t i = 0; i + 3 < rgba->size(); i += 4) {
      argb[i] = (*rgba)[i + 3];
      argb[i + 1] = (*rgba)[i];
      argb[i + 2] = (*rgba)[i + 1];
      argb[i + 3] = (*rgba)[i + 2];
    }
    // Copies the bytes, which it must, since argb ends with this block while the variant lives on.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    // The stated width and height come from the constant and not from the data, so the pixels have
    // to form a square of that side at four bytes each.
    g_variant_builder_add(&list, "(ii@ay)", kDefaultIconSize, kDefaultIconSize, bytes);
  }
  // Sinking turns the floating result into a reference that the tray owns. Left floating, it would
  // be consumed by the first property read that used it.
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

// The element type has to be given, because an empty array has no child to take it from.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Returns null for a name it does not know, which get_property turns into a D-Bus error. The
// values are new and floating, apart from IconPixmap.
GVariant* item_property(const char* name) {
  std::string_view p(name);
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("main-tray");
  if (p == "Title") return g_variant_new_string("Quillmoor");
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  // GDBus drops one reference on what a property getter returns. The extra one taken here keeps
  // the cached icon alive for the next read.
  if (p == "IconPixmap") return g_variant_ref(tray->pixmaps);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return no_pixmaps();
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), "Quillmoor", "");
  // False tells the host that the item has an action of its own beside its menu, so a primary
  // click arrives as Activate.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
    return g_variant_new_string("");
  return nullptr;
}

// The counterpart of item_property for the menu object, with the same rule: null means an unknown
// property.
GVariant* menu_property(const char* name) {
  std::string_view p(name);
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// Gives null for the root as well as for unknown ids, as id 0 is not in kItems. The pointer refers
// to the static array and needs no release.
const MenuItem* item_by_id(int id) {
  for (const MenuItem& item : kItems)
    if (item.id == id) return &item;
  return nullptr;
}

// Whether `name` is among `names`; all are wanted when there are none (or no list).
bool wanted(GVariant* names, const char* name) {
  // Callers inside this code pass null for "everything", while hosts send an empty list over the
  // bus; both end here.
  if (!names || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const char* asked = nullptr;
    // "&s" borrows the string from the list instead of copying it, so there is nothing to free.
    g_variant_get_child(names, i, "&s", &asked);
    if (std::string_view(asked) == name) return true;
  }
  return false;
}

// The properties of item `id` (0: the root), those among `names` (all when it is empty).
GVariant* properties(int id, GVariant* names) {
  // An unknown id adds nothing and yields an empty dictionary. GetProperty relies on that to
  // report an error, while GetLayout and GetGroupProperties test known first.
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (wanted(names, "children-display"))
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (const MenuItem* item = item_by_id(id)) {
    if (wanted(names, "label")) g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item->label));
    if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// Builds the (id, properties, children) triple for one node and calls itself for the children. A
// depth of 0 gives the node alone, and a negative depth means no limit. With depth 1 the root
// lists both items, each built with depth 0; with -1 the children get -1 again.
GVariant* layout(int id, int depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0)
    for (const MenuItem& item : kItems)
      g_variant_builder_add(&children, "v", layout(item.id, depth < 0 ? -1 : depth - 1, names));
  // Passing the builder's address ends it and uses it up, and "@a{sv}" takes over the floating
  // dictionary, so neither needs an unref here.
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

// The root counts as known although item_by_id does not find it.
bool known(int id) { return id == 0 || item_by_id(id); }

// The root and unknown ids match neither test, so a click on them does nothing.
void clicked(int id) {
  if (id == kItems[0].id) show_window();
  if (id == kItems[1].id) quit();
}

// Each branch answers the invocation exactly once, and so must a new one: without a reply the
// caller waits until its call times out, and a second reply would use an invocation already given
// up.
void menu_call(GDBusMethodInvocation* invocation, std::string_view method, GVariant* params) {
  if (method == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    if (known(parent))
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", 1u, layout(parent, depth, names)));
    else
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
    // "@as" handed over a reference of its own, so it is released on both the success and the
    // error path.
    g_variant_unref(names);
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      gint32 id = 0;
      g_variant_get_child(ids, i, "i", &id);
      // Unknown ids are left out of the answer rather than failing the whole group: a request for
      // 1, 7 and 2 returns entries for 1 and 2.
      if (known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, properties(id, names));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    // Builds all the properties and picks one, so the names and values stay defined in one place.
    // The sink is needed because the dictionary is unreferenced by hand two lines on.
    GVariant* all = g_variant_ref_sink(properties(id, nullptr));
    GVariant* value = g_variant_lookup_value(all, name, nullptr);
    g_variant_unref(all);
    // Covers both an unknown id, whose dictionary is empty, and an unknown name on a known item.
    if (!value)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "no property %s", name);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    // The lookup returned a full reference and the reply tuple took another, so this one is given
    // back.
    g_variant_unref(value);
  } else if (method == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Answered first: a quit ends the loop, and the host waits for the reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string_view(event) == "clicked") clicked(id);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Clicks are gathered first and carried out after the reply, for the same reason as in Event:
    // one of them may be the quit item.
    std::vector<int> clicks;
    gint32 id = 0;
    const char* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      // An unknown id is reported back whatever its event was. Events other than "clicked" on
      // known items are accepted and ignored.
      if (!known(id))
        g_variant_builder_add(&errors, "i", id);
      else if (std::string_view(event) == "clicked")
        clicks.push_back(id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (int clicked_id : clicks) clicked(clicked_id);
  } else if (method == "AboutToShow") {
    // False says that the host's copy of the layout still holds. The menu is fixed, which is also
    // why GetLayout can give revision 1 each time.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@ai [], @ai [])"));
  } else {
    // "%s" needs a terminated string, which a string_view does not promise in general. Here it
    // views the whole C string that GDBus passed to method_call.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method.data());
  }
}

// Serves both objects through one table, so the interface name decides where a call goes. The
// click coordinates in params are not used.
void method_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                 GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  std::string_view name(method);
  if (std::string_view(interface) == "com.canonical.dbusmenu") return menu_call(invocation, name, params);
  // ContextMenu: the hosts draw the menu themselves from the dbusmenu. SecondaryActivate and Scroll do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate") show_window();
}

GVariant* get_property(GDBusConnection*, const char*, const char*, const char* interface, const char* property,
                       GError** error, gpointer) {
  // The result may be floating or a full reference, as GDBus takes over either kind.
  GVariant* value =
      std::string_view(interface) == "com.canonical.dbusmenu" ? menu_property(property) : item_property(property);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

// The setter is null because the XML declares all properties read-only.
constexpr GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {}};

// Blocks the calling thread for up to two seconds. The item and menu objects must be registered on
// the bus beforehand, since a host may query them as soon as it hears of the item.
platform::Expected<void, std::string> register_with(const char* watcher) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(tray->bus, watcher, "/StatusNotifierWatcher", kWatcher,
                                                "RegisterStatusNotifierItem", g_variant_new("(s)", tray->name.c_str()),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    std::string why = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return platform::unexpected("the tray host's watcher refused the icon: " + why);
  }
  g_variant_unref(reply);
  return {};
}

// A tray host that starts again brings a new watcher, which knows no item until it is told.
void watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer) {
  // The watch also reports an owner that was there when it began, so its first call normally names
  // the watcher setup_tray has just registered with. Without this test the item would be
  // registered twice.
  if (tray->watcher_owner == owner) return;
  // The owner is stored after a success, so a watcher that failed to take the item is not mistaken
  // for one that knows it.
  if (register_with(owner)) tray->watcher_owner = owner;
}

// Returns an empty string when the name has no owner, and likewise when the call fails or times
// out; the caller treats these alike.
std::string owner_of(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return "";
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  // Copied before the unref, because owner points into the reply.
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

// Undoes a partial setup and frees the error. Clearing the global lets a later setup_tray start
// afresh. It does not unregister objects, so callers do that first, while the bus reference is
// still held.
platform::Expected<void, std::string> fail(Tray* made, GError* error, const std::string& what) {
  std::string why = what + (error ? std::string(": ") + error->message : std::string());
  if (error) g_error_free(error);
  if (made->bus) g_object_unref(made->bus);
  if (made->pixmaps) g_variant_unref(made->pixmaps);
  delete made;
  tray = nullptr;
  return platform::unexpected(why);
}

}  // namespace

platform::Expected<void, std::string> setup_tray(DesktopShell& shell) {
  // A second call after a successful setup changes nothing and reports success.
  if (tray) return {};
  tray = new Tray;
  tray->shell = &shell;
  GError* error = nullptr;
  // From here the order matters: find a watcher, load the icon, export both objects, take a name,
  // register, and start watching last. No step after the watch can fail, so watcher_appeared does
  // not meet a deleted tray.
  tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!tray->bus) return fail(tray, error, "no session bus");
  // A host watches the bus through its watcher; without one, nothing would ever show the icon.
  tray->watcher_owner = owner_of(tray->bus, kWatcher);
  if (tray->watcher_owner.empty()) return fail(tray, nullptr, "no tray host watches the session bus");
  tray->pixmaps = icon_pixmaps();

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, &error);
  if (!node) return fail(tray, error, "the tray's interfaces");
  guint item =
      g_dbus_connection_register_object(tray->bus, kItemPath, node->interfaces[0], &kVTable, nullptr, nullptr, &error);
  // Not tried if the item failed, so that error still holds the first failure. Registration ids
  // are above 0, so a menu of 0 stands for either object failing.
  guint menu = item ? g_dbus_connection_register_object(tray->bus, kMenuPath, node->interfaces[1], &kVTable, nullptr,
                                                        nullptr, &error)
                    : 0;
  // The registrations hold their own references to the interface descriptions, so the parsed node
  // can go whether or not they succeeded.
  g_dbus_node_info_unref(node);
  if (!menu) {
    if (item) g_dbus_connection_unregister_object(tray->bus, item);
    return fail(tray, error, "the tray's objects");
  }
  // Tray hosts look an item up under a name of this form.
  tray->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // For process 4321 the name asked for is org.kde.StatusNotifierItem-4321-1. A refusal does not
  // end the setup, as the item can also be registered under the connection's unique name.
  GVariant* owned =
      g_dbus_connection_call_sync(tray->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", tray->name.c_str(), 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  // Stays 0 if the call itself failed, so that case takes the same fallback as a name held by
  // someone else.
  guint32 granted = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &granted);
    g_variant_unref(owned);
  }
  // Cleared because this failure is tolerated, and a GError must not be left set for later use.
  if (error) g_clear_error(&error);
  if (granted != 1 /* primary owner */) tray->name = g_dbus_connection_get_unique_name(tray->bus);
  if (auto registered = register_with(tray->watcher_owner.c_str()); !registered) {
    // Both objects are withdrawn before fail deletes the tray, since their handlers would
    // otherwise read a null pointer.
    g_dbus_connection_unregister_object(tray->bus, item);
    g_dbus_connection_unregister_object(tray->bus, menu);
    return fail(tray, nullptr, registered.error());
  }
  g_bus_watch_name_on_connection(tray->bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared, nullptr, nullptr,
                                 nullptr);
  // Reached after the watcher has accepted the item, so the shell does not count on a tray icon
  // that was refused.
  shell.set_tray(true);
  return {};
}

}  // namespace quillmoor_shell
