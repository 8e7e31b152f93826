#include "TWebBrowser.h"

#include "QrPanePage.h"

#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>


TWebBrowser::TWebBrowser(QWidget *parent)
    : QWebEngineView(parent),
      // Off the record: the pane keeps cookies, cache and history in memory only.
      paneProfile(new QWebEngineProfile)
{
    paneProfile->setUrlRequestInterceptor(&filter);
    QWebEngineSettings *settings = paneProfile->settings();
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    shownPage.reset(newPage());
    setPage(shownPage.get());
}

TWebBrowser::~TWebBrowser() = default;

QrPanePage *TWebBrowser::newPage()
{
    auto *page = new QrPanePage(paneProfile.get());
    // The page's renderer starts now, in its own process, so that a lookup made
    // on this page finds it ready.
    page->runJavaScript(QString());
    return page;
}

// A renderer ready for the next lookup, started once the current one has loaded
// so that it does not compete with it.
void TWebBrowser::prepareSpare()
{
    if (!sparePage)
        sparePage.reset(newPage());
}

void TWebBrowser::Navigate(const QUrl &url)
{
    // Once the pane has shown a page, the next lookup gets a page of its own: the previous
    // code leaves the pane at once, a page that hangs or asks before leaving holds nothing
    // up, and nothing of one lookup's page reaches the next. A page that has shown nothing
    // yet (a lookup still on its way) is simply given the new link.
    if (shownPage->history()->count() > 0) {
        std::unique_ptr<QrPanePage> next = sparePage ? std::move(sparePage) : std::unique_ptr<QrPanePage>(newPage());
        setPage(next.get());
        shownPage = std::move(next);
    }
    connect(shownPage.get(), &QWebEnginePage::loadFinished, this, &TWebBrowser::prepareSpare,
            Qt::SingleShotConnection);
    shownPage->load(url);
}
