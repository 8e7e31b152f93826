#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Lets the pane's engine fetch only the pages it is sent to, from WeChat's own https hosts:
// whatever a page asks for (pictures, scripts, frames, service workers, form posts) never
// leaves the machine, nor does a page's own attempt to take the pane to another page.
class PaneRequestFilter : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};
