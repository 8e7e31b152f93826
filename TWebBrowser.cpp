#include "TWebBrowser.h"

#include "PaneWindowFilter.h"
#include "QrPanePage.h"

#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebEngineScript>
#include <QWebEngineSettings>

// What assistive technology calls the pane (the form gives it this name too).
static const QString paneName = QStringLiteral("二维码");

TWebBrowser::TWebBrowser(QWidget *parent)
    : QWebEngineView(parent),
      // Off the record: the pane keeps cookies, cache and history in memory only.
      paneProfile(new QWebEngineProfile)
{
    paneProfile->setUrlRequestInterceptor(&filter);
    // The lookup answers with a picture, which needs no script; a page's scripts could
    // reach the clipboard, open the engine's dialogs, send packets elsewhere or keep a service
    // worker that answers later lookups. The program's own scripts run in a world of their
    // own, which this leaves on.
    QWebEngineSettings *settings = paneProfile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // Nothing of one lookup reaches the next: without script a page keeps nothing but
    // cookies and what the cache holds, and the pane takes neither.
    paneProfile->setHttpCacheType(QWebEngineProfile::NoCache);
    paneProfile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest &) { return false; });
    new PaneWindowFilter(this);

    shownPage.reset(newPage());
    setPage(shownPage.get());
    connect(this, &QWebEngineView::loadFinished, this, &TWebBrowser::nameShownQr);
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

void TWebBrowser::namePane(const QString &name)
{
    if (accessibleName() == name)
        return;
    setAccessibleName(name);
    if (QWidget *surface = focusProxy())
        surface->setAccessibleName(name);
}

// The lookup answers with the picture itself, which the engine shows as an image document
// whose image has no text alternative and whose title is the picture's size. Both get the name
// the pane gets, with the account id: the document's is what a screen reader says when the
// focus reaches the pane, the image's when it reads the page.
void TWebBrowser::nameShownQr(bool loaded)
{
    if (!loaded) {
        namePane(paneName);
        return;
    }
    const QString id = QUrlQuery(url()).queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    const QString name = paneName + QStringLiteral("：") + id;
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact));
    const QString script = QStringLiteral(
        "(function (name) {"
        " if (!document.contentType.startsWith('image/') || document.images.length !== 1) return false;"
        " document.images[0].alt = name;"
        " document.title = name;"
        " return true;"
        "})(%1[0])").arg(quoted);
    // In a world of its own: nothing of the page's can see or change what runs here.
    const auto named = [this, name](const QVariant &result) {
        if (result.isValid()) // not when the page went first
            namePane(result.toBool() ? name : paneName);
    };
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, named);
}
