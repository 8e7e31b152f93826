#include "PaneRequestFilter.h"

#include "QrPanePage.h"

void PaneRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    // data: and blob: stay inside the page.
    const bool inPage = url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("blob");
    // The pane's own page goes only where the program sends it (and its server redirects):
    // a page that sends it on (a refresh, a script) is its initiator.
    const bool sentByAPage = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame
        && !info.initiator().isEmpty();
    if (sentByAPage || !(inPage || QrPanePage::isWeChatPage(url)))
        info.block(true);
}
