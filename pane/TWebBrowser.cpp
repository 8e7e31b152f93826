#include "TWebBrowser.h"

#include "AccessibleNotice.h"
#include "LookupMessages.h"
#include "PageBudget.h"
#include "PaneWindowFilter.h"
#include "QrPanePage.h"
#include "QrPicture.h"
#include "RendererSandbox.h"
#include "identity.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <functional>

// What assistive technology calls the pane (the form gives it this name too).
static const QString paneName = QStringLiteral("二维码");
// The width of the frame that shows the pane's focus.
static constexpr int focusFrame = 2;

TWebBrowser::TWebBrowser(QWidget *parent)
    : QWebEngineView(parent),
      // Off the record: nothing the pane does is written to disk.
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
    budget = new PageBudget(this);
    // Connected directly: the page is off the view before the budget stops it.
    connect(budget, &PageBudget::refused, this, &TWebBrowser::showMessage);

    shownPage.reset(newPage());
    setPage(shownPage.get());
    shownPage->load(blankUrl());
    notice = new AccessibleNotice(this);
    // The waiting word goes once the lookup has shown what it came to; the word that no renderer
    // starts stays until the next lookup.
    connect(this, &QWebEngineView::loadFinished, this, [this] {
        if (!starts.givenUp())
            hideWord();
    });

    // A frame round the page shows when the pane has the keyboard focus (its surface has it).
    setContentsMargins(focusFrame, focusFrame, focusFrame, focusFrame);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (QWidget *surface = focusProxy(); surface && (old == surface || now == surface))
            update();
    });
    connect(this, &QWebEngineView::loadFinished, this, &TWebBrowser::nameShownQr);
    // Once a renderer has loaded something, it is in whatever sandbox it gets.
    connect(this, &QWebEngineView::loadFinished, this, [this] {
        rendererLaunched = true;
        RendererSandbox::check(page()->renderProcessPid());
    });

    // Zoom from the keyboard, as with Ctrl and the wheel.
    const auto zoomKey = [this](const QList<QKeySequence> &keys, const std::function<qreal(qreal)> &zoom) {
        auto *action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, zoom] { page()->setZoomFactor(zoom(page()->zoomFactor())); });
        addAction(action);
    };
    zoomKey({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
            [](qreal factor) { return factor * 1.25; });
    zoomKey({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [](qreal factor) { return factor / 1.25; });
    zoomKey({QKeySequence(Qt::CTRL | Qt::Key_0)}, [](qreal) { return 1.0; });
}

TWebBrowser::~TWebBrowser() = default;

const QUrl &TWebBrowser::blankUrl()
{
    static const QUrl url(QStringLiteral("data:text/html;charset=utf-8,")
                          + QString::fromLatin1(QUrl::toPercentEncoding(
                              QStringLiteral("<!doctype html><html lang=\"zh-CN\"><title>%1</title></html>").arg(paneName))));
    return url;
}

QrPanePage *TWebBrowser::newPage()
{
    auto *page = new QrPanePage(paneProfile.get());
    // Once the lookup's watch has had its say: it replaces this page with a word of its own
    // where it knows better (a proxy's sign-in cancelled).
    connect(page, &QrPanePage::failureTold, this, [this, page](const QString &text) {
        if (page == shownPage.get() && this->page() == page)
            announce(text);
    }, Qt::QueuedConnection);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status) {
                // One that could not start ends with a status Qt has no name for (the
                // engine's own "launch failed").
                rendererEnded(page, status >= QWebEnginePage::NormalTerminationStatus
                                        && status <= QWebEnginePage::KilledTerminationStatus);
            });
    // The page's renderer starts now, in its own process, so that a lookup made
    // on this page finds it ready.
    starts.start(page);
    return page;
}

// A renderer ready for the next lookup, started once the current one has loaded
// so that it does not compete with it.
void TWebBrowser::prepareSpare()
{
    if (!sparePage && !starts.givenUp())
        sparePage.reset(newPage());
}

// Once the pane has shown a page, what it shows next gets a page of its own: the previous
// code leaves the pane at once, a page that hangs or asks before leaving holds nothing up,
// and nothing of one lookup's page reaches the next. A page that has shown nothing yet, or
// only the blank (a lookup still on its way), is simply given the next lookup. Never a word
// of the program's: the answer that it stops may be committing there, and would come first.
QrPanePage *TWebBrowser::pageForNext(Content content)
{
    const QWebEngineHistory *history = shownPage->history();
    const bool shown = history->count() > 0 && history->currentItem().url() != blankUrl();
    if (shown || (content == Content::Word && shownPage->isLoading())) {
        std::unique_ptr<QrPanePage> next = sparePage ? std::move(sparePage) : std::unique_ptr<QrPanePage>(newPage());
        // The zoom the user chose holds for the run.
        next->setZoomFactor(shownPage->zoomFactor());
        setPage(next.get());
        // Not at once: this may run inside one of the old page's own signals.
        shownPage.release()->deleteLater();
        shownPage = std::move(next);
    }
    QrPicture::describe(this, {});
    return shownPage.get();
}

// What was being watched is over; not deleted at once, as this may run inside the watch.
void TWebBrowser::endWatch()
{
    hideWord();
    if (watch) {
        watch->end();
        watch.release()->deleteLater();
    }
}

void TWebBrowser::Navigate(const QUrl &url, const QString &id)
{
    endWatch();
    starts.lookupStarted();
    QrPanePage *page = pageForNext(Content::Lookup);
    page->setAccountId(id);
    page->setShownCode({});
    connect(page, &QWebEnginePage::loadFinished, this, &TWebBrowser::prepareSpare, Qt::SingleShotConnection);
    watch = std::make_unique<LookupWatch>(page, window(), stallMs);
    connect(watch.get(), &LookupWatch::failed, this, &TWebBrowser::showMessage);
    connect(watch.get(), &LookupWatch::answeredWithout, this, &TWebBrowser::announce);
    connect(watch.get(), &LookupWatch::waiting, this, [this, id] {
        showWord(LookupMessages::text(LookupMessages::Cause::Waiting, LookupMessages::inert(id),
                                      QStringView(core::LookupHost).toString()));
    });
    budget->watch(page);
    page->load(url);
    lastContact.start();
}

void TWebBrowser::warmUp()
{
    constexpr int everyMs = 5000;
    const bool lookupLoading = shownPage->isLoading() && shownPage->url() != blankUrl();
    if (lookupLoading || (lastContact.isValid() && !lastContact.hasExpired(everyMs)))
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
    pageForNext(Content::Word)->setHtml(html);
    announce(text);
}

void TWebBrowser::showWord(const QString &text)
{
    // Made when first needed: most runs never wait a second for a code.
    if (!word) {
        word = new QLabel;
        word->setObjectName(QStringLiteral("Label_Word"));
        word->setAlignment(Qt::AlignCenter);
        word->setWordWrap(true);
        word->setTextFormat(Qt::PlainText);
        word->setAutoFillBackground(true);
        word->setFocusPolicy(Qt::NoFocus);
        word->setAttribute(Qt::WA_TransparentForMouseEvents);
        word->setParent(this); // once named, so that event() knows it for no surface
    }
    word->setText(text);
    word->setGeometry(contentsRect());
    word->raise();
    word->show();
    announce(text);
}

void TWebBrowser::hideWord()
{
    if (word)
        word->hide();
}

void TWebBrowser::announce(const QString &text)
{
    notice->say(LookupMessages::spoken(text));
}

// A renderer can end at any time: killed, out of memory, or with the engine's zygote. A page
// without one must never go on the view (the engine crashes on it), so a spare that lost its
// renderer is dropped for a new one, and the shown page gives way to a word of the program's.
// A renderer that could not even start (launched false) is not tried again, nor one after
// starts that keep failing (see RendererStarts).
void TWebBrowser::rendererEnded(QrPanePage *page, bool launched)
{
    // The engine starts no renderer any more once its zygote is gone, and never starts one
    // again: the program has to start afresh.
    if (!launched && rendererLaunched) {
        emit engineLost();
        return;
    }
    const bool again = starts.ended(page);
    if (page == sparePage.get()) {
        sparePage.release()->deleteLater(); // the page is still emitting
        if (launched && again)
            starts.remakeSpare([this] { prepareSpare(); });
    } else if (page == shownPage.get() && this->page() == page) {
        // No renderer would draw a page of the program's once they have stopped starting.
        if (again) {
            showMessage(LookupMessages::text(LookupMessages::Cause::RendererEnded));
        } else {
            endWatch(); // nothing more of this lookup comes
            showWord(LookupMessages::text(LookupMessages::Cause::CannotShow));
        }
    }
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

void TWebBrowser::paintEvent(QPaintEvent *)
{
    const QWidget *surface = focusProxy();
    if (!surface || !surface->hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), focusFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawRect(QRectF(rect()).adjusted(focusFrame / 2.0, focusFrame / 2.0, -focusFrame / 2.0, -focusFrame / 2.0));
}

bool TWebBrowser::event(QEvent *event)
{
    // The engine draws the pane on a surface of its own, a new one whenever the page gets a
    // new renderer, and makes it the pane's focus proxy once it is set up: place it then. As
    // the first one comes, the pane still stands where the window put it in the Tab order.
    QObject *added = event->type() == QEvent::ChildAdded ? static_cast<QChildEvent *>(event)->child() : nullptr;
    // The surface takes the page's mouse input: no drag leaves it (see eventFilter).
    if (added && added->isWidgetType())
        added->installEventFilter(this);
    if (added && added->isWidgetType() && !static_cast<const QWidget *>(added)->isWindow() && added != notice
        && added != word) {
        if (!tabBefore) {
            tabBefore = previousInFocusChain();
            while (tabBefore != this && tabBefore->focusPolicy() == Qt::NoFocus)
                tabBefore = tabBefore->previousInFocusChain();
        }
        QMetaObject::invokeMethod(this, &TWebBrowser::placeSurface, Qt::QueuedConnection);
    }
    return QWebEngineView::event(event);
}

// A new surface joins the end of the window's Tab order, and making it the pane's focus
// proxy moves the pane to just before the pane's first child, wherever that stands: put the
// pane back in its place with the surface right after it (the focus goes on to the surface),
// and give the surface the pane's name, which is what a screen reader says when the focus
// reaches the pane.
void TWebBrowser::placeSurface()
{
    QWidget *surface = focusProxy();
    if (!surface || !tabBefore)
        return;
    surface->setAccessibleName(accessibleName());
    surface->lower();
    setFocusProxy(nullptr);
    QWidget::setTabOrder(tabBefore, this);
    QWidget::setTabOrder(this, surface);
    setFocusProxy(surface);
}

// The lookup answers with the picture itself, which the engine shows as an image document
// whose image has no text alternative and whose title is the picture's size. Both get the name
// the pane gets, with the account id: the document's is what a screen reader says when the
// focus reaches the pane, the image's when it reads the page. A screen reader hears the name
// as the code shows, or that the lookup failed.
void TWebBrowser::nameShownQr(bool loaded)
{
    if (!loaded) {
        namePane(paneName); // the failure is told by what tells its cause
        return;
    }
    const QString name = paneName + QStringLiteral("：") + shownPage->accountId();
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact));
    const QString script = QStringLiteral(
        "(function (name) {"
        " if (!document.contentType.startsWith('image/') || document.images.length !== 1) return '';"
        " document.images[0].alt = name;"
        " document.title = name;"
        " return document.images[0].src;"
        "})(%1[0])").arg(quoted);
    // In a world of its own: nothing of the page's can see or change what runs here.
    QPointer<QrPanePage> page = shownPage.get();
    const auto named = [this, page, name](const QVariant &result) {
        if (!result.isValid() || page != shownPage.get()) // not when the page went first
            return;
        const QUrl code(result.toString());
        page->setShownCode(code);
        if (!code.isEmpty()) {
            QrPicture::take(page, [this, page](const QrPicture &picture) {
                page->setPicture(picture);
                // What the code carries, while the pane still shows it.
                if (this->page() == page)
                    QrPicture::describe(this, picture.text);
            });
        }
        namePane(code.isEmpty() ? paneName : name);
        if (!code.isEmpty())
            announce(name);
    };
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, named);
}
