/*
 * Turns GNOME's proxy settings into command-line switches for the engine. desktopSwitches first
 * checks the desktop, the environment and the settings schema, and any of them can end the matter
 * with an empty list. fromSettings then translates the settings by mode, and engineSwitches keeps
 * the result for the process and lends out pointers into it.
 */
#include "DesktopProxy.h"

#include <QByteArrayList>
#include <QUrl>

#undef signals // GLib's headers use the name
#include <gio/gio.h>

namespace {

// Whatever the setting says, as engine switches; none when it names no proxy.
QByteArrayList fromSettings(GSettings *proxy)
{
    // GSettings returns a string the caller must free, so the text is copied first.
    const auto text = [](GSettings *settings, const char *key) {
        gchar *value = g_settings_get_string(settings, key);
        const QByteArray copy(value);
        g_free(value);
        return copy.trimmed();
    };
    const QByteArray mode = text(proxy, "mode");
    if (mode == "auto") {
        const QByteArray pac = text(proxy, "autoconfig-url");
        if (pac.isEmpty())
            return {"--proxy-auto-detect"};
        if (!QUrl(QString::fromUtf8(pac), QUrl::StrictMode).isValid())
            return {};
        return {"--proxy-pac-url=" + pac};
    }
    // Mode "none" ends here, as does any value not handled above.
    if (mode != "manual")
        return {};

    // host:port for one protocol, or nothing when it is not set or not a plain host name.
    const auto server = [&](const char *protocol) -> QByteArray {
        GSettings *child = g_settings_get_child(proxy, protocol);
        const QByteArray host = text(child, "host");
        const int port = g_settings_get_int(child, "port");
        g_object_unref(child);
        // The allowed characters leave out ';' and '=', which separate the parts of the proxy
        // rules, so a host cannot add a rule of its own.
        const bool plain = !host.isEmpty()
            && std::all_of(host.cbegin(), host.cend(), [](char c) {
                   return QByteArrayView("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]_").contains(c);
               });
        if (!plain || port <= 0 || port > 65535)
            return {};
        return host + ':' + QByteArray::number(port);
    };
    const QByteArray http = server("http"), https = server("https"), ftp = server("ftp"), socks = server("socks");
    QByteArrayList rules;
    // A rule without a protocol covers them all, so the other servers are not read into it.
    if (!http.isEmpty() && g_settings_get_boolean(proxy, "use-same-proxy")) {
        rules << http;
    } else {
        if (!http.isEmpty())
            rules << "http=" + http;
        if (!https.isEmpty())
            rules << "https=" + https;
        if (!ftp.isEmpty())
            rules << "ftp=" + ftp;
        if (!socks.isEmpty())
            rules << (rules.isEmpty() ? "socks5://" : "socks=socks5://") + socks;
    }
    if (rules.isEmpty())
        return {};
    QByteArrayList switches{"--proxy-server=" + rules.join(';')};
    gchar **ignored = g_settings_get_strv(proxy, "ignore-hosts");
    QByteArrayList bypass;
    for (gchar **host = ignored; host && *host; ++host) {
        const QByteArray rule = QByteArray(*host).trimmed();
        // The list is joined with commas, so an entry holding a separator would split into
        // several.
        if (!rule.isEmpty() && !rule.contains(',') && !rule.contains(';'))
            bypass << rule;
    }
    g_strfreev(ignored);
    if (!bypass.isEmpty())
        switches << "--proxy-bypass-list=" + bypass.join(',');
    return switches;
}

QByteArrayList desktopSwitches()
{
    // The variable is a colon-separated list: "ubuntu:GNOME" matches, "GNOME-Classic" alone does
    // not.
    if (!qgetenv("XDG_CURRENT_DESKTOP").split(':').contains("GNOME"))
        return {};
    for (const char *name : {"all_proxy", "http_proxy", "https_proxy", "ftp_proxy", "auto_proxy", "SOCKS_SERVER",
                             "ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return {};
    }
    // Without its schema, GSettings would end the program rather than answer.
    GSettingsSchemaSource *schemas = g_settings_schema_source_get_default();
    GSettingsSchema *schema = schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.system.proxy", TRUE) : nullptr;
    if (!schema)
        return {};
    g_settings_schema_unref(schema);
    GSettings *proxy = g_settings_new("org.gnome.system.proxy");
    const QByteArrayList switches = fromSettings(proxy);
    g_object_unref(proxy);
    return switches;
}

} // namespace

std::vector<char *> DesktopProxy::engineSwitches()
{
    // Static because the returned pointers lead into these arrays: the list must outlive the
    // callers and stay unchanged. Later changes to the settings are not picked up.
    static QByteArrayList switches = desktopSwitches();
    std::vector<char *> arguments;
    for (QByteArray &one : switches)
        arguments.push_back(one.data());
    return arguments;
}
