#include "TWebBrowser.h"

#include "QrPanePage.h"
#include "identity.h"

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
    QWebEngineSettings *settings = paneProfile->settings();
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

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

// Once the pane has shown a page, what it shows next gets a page of its own: the previous
// code leaves the pane at once, a page that hangs or asks before leaving holds nothing up,
// and nothing of one lookup's page reaches the next. A page that has shown nothing yet (a
// lookup still on its way) is simply given the new content.
QrPanePage *TWebBrowser::pageForNext()
{
    if (shownPage->history()->count() > 0) {
        std::unique_ptr<QrPanePage> next = sparePage ? std::move(sparePage) : std::unique_ptr<QrPanePage>(newPage());
        setPage(next.get());
        // Not at once: this may run inside one of the old page's own signals.
        shownPage.release()->deleteLater();
        shownPage = std::move(next);
    }
    return shownPage.get();
}

// What was being watched is over; not deleted at once, as this may run inside the watch.
void TWebBrowser::endWatch()
{
    if (watch) {
        watch->end();
        watch.release()->deleteLater();
    }
}

void TWebBrowser::Navigate(const QUrl &url)
{
    endWatch();
    QrPanePage *page = pageForNext();
    connect(page, &QWebEnginePage::loadFinished, this, &TWebBrowser::prepareSpare, Qt::SingleShotConnection);
    watch = std::make_unique<LookupWatch>(page, this);
    page->load(url);
    lastContact.start();
}

void TWebBrowser::warmUp()
{
    constexpr int everyMs = 5000;
    if (shownPage->isLoading() || (lastContact.isValid() && !lastContact.hasExpired(everyMs)))
        return;
    lastContact.start();
    // A download: the engine makes the request itself, with no renderer and no page, and the
    // profile refuses it once its answer begins, as it does every download the user did not ask for.
    shownPage->download(QUrl(QStringLiteral("https://%1/favicon.ico").arg(QStringView(core::LookupHost))));
}

void TWebBrowser::showEvent(QShowEvent *event)
{
    QWebEngineView::showEvent(event);
    warmUp();
}

void TWebBrowser::showMessage(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.toHtmlEscaped();
    const QString heading = lines.takeFirst();
    endWatch();
    const QString html = QStringLiteral(
        "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<title>%1</title><style>body{margin:12px;font:14px sans-serif;color:#222;background:#fff}"
        "h1{font-size:16px;margin:0 0 8px}p{margin:0 0 6px}</style></head>"
        "<body><h1>%1</h1><p>%2</p></body></html>")
        .arg(heading, lines.join(QStringLiteral("</p><p>")));
    pageForNext()->setHtml(html);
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
