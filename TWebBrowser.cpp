#include "TWebBrowser.h"

#include "QrPanePage.h"
#include "RendererSandbox.h"

#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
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
    // Once a renderer has loaded something, it is in whatever sandbox it gets.
    connect(this, &QWebEngineView::loadFinished, this, [this] {
        rendererLaunched = true;
        RendererSandbox::check(page()->renderProcessPid());
    });
}

TWebBrowser::~TWebBrowser() = default;

QrPanePage *TWebBrowser::newPage()
{
    auto *page = new QrPanePage(paneProfile.get());
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status) {
                // One that could not start ends with a status Qt has no name for (the
                // engine's own "launch failed").
                rendererEnded(page, status >= QWebEnginePage::NormalTerminationStatus
                                        && status <= QWebEnginePage::KilledTerminationStatus);
            });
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
    if (page() != shownPage.get() || shownPage->history()->count() > 0) {
        std::unique_ptr<QrPanePage> next = sparePage ? std::move(sparePage) : std::unique_ptr<QrPanePage>(newPage());
        setPage(next.get());
        shownPage = std::move(next);
        messagePage.reset();
    }
    connect(shownPage.get(), &QWebEnginePage::loadFinished, this, &TWebBrowser::prepareSpare,
            Qt::SingleShotConnection);
    shownPage->load(url);
}

// A renderer can end at any time: killed, out of memory, or with the engine's zygote. A page
// without one must never go on the view (the engine crashes on it), so a spare that lost its
// renderer is dropped for a new one, and the shown page gives way to a word of the program's.
// A renderer that could not even start (launched false) is not tried again.
void TWebBrowser::rendererEnded(QrPanePage *page, bool launched)
{
    // The engine starts no renderer any more once its zygote is gone, and never starts one
    // again: the program has to start afresh.
    if (!launched && rendererLaunched) {
        emit engineLost();
        return;
    }
    if (page == sparePage.get()) {
        sparePage.release()->deleteLater(); // the page is still emitting
        if (launched)
            prepareSpare();
    } else if (page == shownPage.get() && this->page() == page) {
        showMessage(QStringLiteral("显示二维码的进程意外结束了。请再按一次“查看”。"));
    }
}

// A page of the program's own, with no script and nothing from the network.
void TWebBrowser::showMessage(const QString &text)
{
    auto message = std::make_unique<QWebEnginePage>(paneProfile.get());
    message->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    message->setHtml(QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\"><title>%1</title>"
                                    "<p style=\"margin: 2em; text-align: center\">%2</p>")
                         .arg(paneName, text.toHtmlEscaped()));
    setPage(message.get());
    messagePage = std::move(message);
}

// Each page draws in a widget of its own inside the view, which takes its mouse input.
void TWebBrowser::childEvent(QChildEvent *event)
{
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QWebEngineView::childEvent(event);
}

// Nothing is dragged out of the pane: a dragged picture would be written to the temporary
// folder, and stay there should the program end during the drag. A drag starts only with a
// move of the pressed mouse, which the page is not told of; clicks and hovering still are.
bool TWebBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton)
        return true;
    return QWebEngineView::eventFilter(watched, event);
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
