#pragma once

#include "LookupInterceptor.h"

#include <QImage>
#include <QPoint>
#include <QString>

class QWidget;

// Opens the main window as the main body does (built, published in Form1, creation
// handler, shown), with an interceptor on its engine that sends lookups to redirect.
// Before the creation handler, a non-null version replaces the hidden field's text.
LookupInterceptor *openForm1(std::function<QUrl(const QUrl &)> redirect, const QString &version = {});

// The pane as the user sees it, read back from the X server.
QImage grabPane();

// Where a button sits inside the shown Form1, and a point and colour that tell it is
// drawn, for driving an identical window of another process from outside.
struct ButtonOnScreen {
    QPoint centre, probe;
    QRgb drawn = 0;
};
ButtonOnScreen measureButton(QWidget *button);
