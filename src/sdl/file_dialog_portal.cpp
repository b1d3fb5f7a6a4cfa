// The desktop portal's file chooser over D-Bus (org.freedesktop.portal.FileChooser.OpenFile).
// The call answers at once with a Request object; the player's choice arrives later as that
// object's Response signal. Both are looked for once a frame without blocking; a portal that does
// not answer the call within a short time is given up for the next way.
#include <chrono>
#include <dbus/dbus.h>
#include <unistd.h>

#include "sdl/file_dialog.h"

namespace FileDialog {

namespace {

constexpr int64_t PORTAL_ANSWER_MS = 2500; // the call's answer (the portal may have to start)
constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void append_string(DBusMessageIter* it, const std::string& text) {
    const char* p = text.c_str();
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// One "key" -> variant entry of an a{sv} dictionary; `fill` writes the variant's value.
template <class Fill> void append_option(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

// The options: handle_token (so the Request's path is known before the call returns), modal,
// current_folder (bytes ending in a NUL) and the filter a(sa(us)) with one glob per extension.
void append_options(DBusMessageIter* args, const Request& r, const std::string& token, const std::string& folder) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    append_option(&dict, "handle_token", "s", [&](DBusMessageIter* v) { append_string(v, token); });
    append_option(&dict, "modal", "b", [](DBusMessageIter* v) {
        dbus_bool_t yes = TRUE;
        dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes);
    });
    append_option(&dict, "current_folder", "ay", [&](DBusMessageIter* v) {
        DBusMessageIter bytes;
        dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &bytes);
        const char* p = folder.c_str();
        dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &p, static_cast<int>(folder.size() + 1));
        dbus_message_iter_close_container(v, &bytes);
    });
    if (!r.extensions.empty()) {
        append_option(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
            DBusMessageIter filters, filter, globs;
            dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &filters);
            dbus_message_iter_open_container(&filters, DBUS_TYPE_STRUCT, nullptr, &filter);
            append_string(&filter, r.title.empty() ? "Files" : r.title);
            dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &globs);
            for (const std::string& e : r.extensions) {
                // A glob matching either case: "*.[bB][iI][nN]".
                std::string glob = "*.";
                for (char c : e) {
                    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    glob += u != c ? std::string("[") + c + u + "]" : std::string(1, c);
                }
                DBusMessageIter item;
                dbus_uint32_t kind = 0; // 0: a glob; 1: a MIME type
                dbus_message_iter_open_container(&globs, DBUS_TYPE_STRUCT, nullptr, &item);
                dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &kind);
                append_string(&item, glob);
                dbus_message_iter_close_container(&globs, &item);
            }
            dbus_message_iter_close_container(&filter, &globs);
            dbus_message_iter_close_container(&filters, &filter);
            dbus_message_iter_close_container(v, &filters);
        });
    }
    dbus_message_iter_close_container(args, &dict);
}

// The first of the Response's "uris" (a{sv} results), or empty.
std::string first_uri(DBusMessageIter* results) {
    if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY)
        return {};
    DBusMessageIter dict;
    dbus_message_iter_recurse(results, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, uris;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        if (std::string(key) != "uris" || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY)
            continue;
        dbus_message_iter_recurse(&variant, &uris);
        if (dbus_message_iter_get_arg_type(&uris) == DBUS_TYPE_STRING) {
            const char* uri = nullptr;
            dbus_message_iter_get_basic(&uris, &uri);
            return uri;
        }
    }
    return {};
}

} // namespace

struct Portal {
    DBusConnection* connection = nullptr;
    // The OpenFile call until it answers. Its reply is told apart by serial among the messages
    // popped from the connection (a pending call would only complete in a dispatch loop).
    bool awaiting_reply = false;
    dbus_uint32_t call_serial = 0;
    std::string request_path; // the Request object whose Response is awaited
    int64_t deadline_ms = 0;
};

void PortalDeleter::operator()(Portal* p) const {
    if (p->connection) {
        dbus_connection_close(p->connection);
        dbus_connection_unref(p->connection);
    }
    delete p;
}

std::string path_from_uri(const std::string& uri) {
    constexpr std::string_view SCHEME = "file://";
    if (uri.rfind(SCHEME, 0) != 0)
        return {};
    std::string rest = uri.substr(SCHEME.size());
    if (rest.rfind("localhost/", 0) == 0)
        rest = rest.substr(std::string_view("localhost").size());
    if (rest.empty() || rest[0] != '/')
        return {}; // another host's file
    std::string path;
    for (size_t i = 0; i < rest.size(); i++) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        int hi = i + 2 < rest.size() ? hex(rest[i + 1]) : -1, lo = i + 2 < rest.size() ? hex(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return {}; // a broken escape, or a NUL that would cut the path short
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return path;
}

bool portal_start(State& s, const std::string& folder) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    std::unique_ptr<Portal, PortalDeleter> portal(new Portal);
    portal->connection = connection;

    // The Request's path is the portal's: /org/freedesktop/portal/desktop/request/<sender>/<token>,
    // the sender being our unique name without ':' and with '_' for '.'.
    static_assert(sizeof(pid_t) <= sizeof(long));
    std::string token = "tavo" + std::to_string(static_cast<long>(::getpid())) + "_" + std::to_string(now_ms());
    std::string sender = dbus_bus_get_unique_name(connection);
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    portal->request_path = std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
    std::string rule =
        "type='signal',interface='" + std::string(REQUEST) + "',member='Response',path='" + portal->request_path + "'";
    dbus_bus_add_match(connection, rule.c_str(), nullptr); // without an error: does not wait

    DBusMessage* call = dbus_message_new_method_call(PORTAL_SERVICE, PORTAL_PATH, FILE_CHOOSER, "OpenFile");
    if (!call)
        return false;
    DBusMessageIter args;
    dbus_message_iter_init_append(call, &args);
    append_string(&args, ""); // no parent window handle
    append_string(&args, s.request.title.empty() ? "Open" : s.request.title);
    append_options(&args, s.request, token, folder);
    bool sent = dbus_connection_send(connection, call, &portal->call_serial);
    dbus_message_unref(call);
    if (!sent)
        return false;
    portal->awaiting_reply = true;
    dbus_connection_flush(connection);
    portal->deadline_ms = now_ms() + PORTAL_ANSWER_MS;
    s.portal = std::move(portal);
    s.backend = Backend::Portal;
    return true;
}

Poll portal_poll(State& s) {
    Portal* p = s.portal.get();
    if (!p)
        return {Outcome::Failed, {}};
    dbus_connection_read_write(p->connection, 0);
    if (!dbus_connection_get_is_connected(p->connection))
        return {Outcome::Failed, {}};
    while (DBusMessage* m = dbus_connection_pop_message(p->connection)) {
        Poll result;
        int type = dbus_message_get_type(m);
        if (p->awaiting_reply && dbus_message_get_reply_serial(m) == p->call_serial &&
            (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR)) {
            p->awaiting_reply = false;
            // An error: no portal, or no FileChooser in it. The next way is tried.
            if (type == DBUS_MESSAGE_TYPE_ERROR)
                result = {Outcome::Failed, {}};
            const char* handle = nullptr;
            if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
                dbus_message_get_args(m, nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) && handle &&
                handle != p->request_path) {
                // An older portal chooses its own path: listen there instead.
                p->request_path = handle;
                std::string rule = "type='signal',interface='" + std::string(REQUEST) + "',member='Response',path='" +
                                   p->request_path + "'";
                dbus_bus_add_match(p->connection, rule.c_str(), nullptr);
            }
        }
        const char* path = dbus_message_get_path(m);
        if (dbus_message_is_signal(m, REQUEST, "Response") && path && p->request_path == path) {
            DBusMessageIter it;
            dbus_uint32_t response = 2;
            if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
                dbus_message_iter_get_basic(&it, &response);
                dbus_message_iter_next(&it);
            }
            std::string chosen = response == 0 ? path_from_uri(first_uri(&it)) : "";
            // 0: chosen; 1: cancelled; 2: ended some other way. A choice that is not a local
            // file is as good as none.
            result = chosen.empty() ? Poll{Outcome::Cancelled, {}} : Poll{Outcome::Chosen, chosen};
        }
        dbus_message_unref(m);
        if (result.outcome != Outcome::Waiting)
            return result;
    }
    if (p->awaiting_reply && now_ms() > p->deadline_ms)
        return {Outcome::Failed, {}}; // no portal answered in time
    return {};
}

void portal_stop(State& s) {
    Portal* p = s.portal.get();
    if (!p)
        return;
    if (!p->awaiting_reply && dbus_connection_get_is_connected(p->connection)) {
        // The dialog may still be up: ask the portal to close it. Nothing waits for the answer.
        if (DBusMessage* close =
                dbus_message_new_method_call(PORTAL_SERVICE, p->request_path.c_str(), REQUEST, "Close")) {
            dbus_message_set_no_reply(close, TRUE);
            dbus_connection_send(p->connection, close, nullptr);
            dbus_connection_flush(p->connection);
            dbus_message_unref(close);
        }
    }
    s.portal.reset();
}

} // namespace FileDialog
