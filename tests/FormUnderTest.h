#pragma once

#include "LookupInterceptor.h"

#include <QImage>
#include <QString>

// Opens the main window as the main body does (built, published in Form1, creation
// handler, shown), with an interceptor on its engine that sends lookups to redirect.
// Before the creation handler, a non-null version replaces the hidden field's text.
LookupInterceptor *openForm1(std::function<QUrl(const QUrl &)> redirect, const QString &version = {});

// The pane as the user sees it, read back from the X server.
QImage grabPane();
