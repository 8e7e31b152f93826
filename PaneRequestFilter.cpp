#include "PaneRequestFilter.h"

#include "QrPanePage.h"

void PaneRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    // data: and blob: stay inside the page.
    const bool inPage = url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("blob");
    // The pane's own page goes only where the program sends it (and its server redirects):
    // a page that sends it on (a refresh, a script) is its initiator. A frame is always the
    // page's doing, and so is a service worker, which would answer later lookups.
    const auto type = info.resourceType();
    const bool sentByAPage = (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && !info.initiator().isEmpty())
        || type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame
        || type == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker;
    if (sentByAPage || !(inPage || QrPanePage::isWeChatPage(url)))
        info.block(true);
}
