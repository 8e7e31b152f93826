#pragma once

#include "LookupInterceptor.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>

// Opens the main window as the main body does (built, published in Form1, creation
// handler, shown), with an interceptor on its engine that sends lookups to redirect.
// Before the creation handler, a non-null version replaces the hidden field's text.
LookupInterceptor *openForm1(std::function<QUrl(const QUrl &)> redirect, const QString &version = {});

// How long a lookup may take to show in the pane, in milliseconds.
constexpr int loadTimeout = 30000;

// The pane as the window last handed it to the display server.
QImage grabPane();
// The text of the QR code the pane shows, or a null string when it shows none.
QString paneQr();

// Where a button sits inside the window, and a point and colour that tell it is drawn.
struct ButtonOnScreen {
    QPoint centre, probe;
    QRgb drawn = 0;
};
// The buttons of a window like the program's, for driving the program's own window from
// outside: measured on one built, created and shown here, in whatever style is set.
// Nothing when that window was never exposed.
struct FormButtons {
    ButtonOnScreen view, exit;
};
std::optional<FormButtons> measureFormButtons();
