#include "PaneRequestFilter.h"

#include "QrPanePage.h"

void PaneRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // The pane fetches the pages that it is sent to and nothing that they ask for: a picture
    // answer has no parts, and the engine checks where a part's redirect leads only after it
    // has started to follow it, by then a connection to that host. A page that sends the pane
    // on itself (a refresh, a script) is the request's initiator.
    const bool sent = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame
        && info.initiator().isEmpty();
    // The program's own pages (its messages) come as data.
    const bool own = info.requestUrl().scheme() == QLatin1String("data");
    if (!sent || !(own || QrPanePage::isWeChatPage(info.requestUrl())))
        info.block(true);
}
