#include "LookupWatch.h"

#include "LookupMessages.h"
#include "ProxySignIn.h"
#include "QrPanePage.h"

#include <QAuthenticator>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

using LookupMessages::Cause;

LookupWatch::LookupWatch(QrPanePage *page, QWidget *window, int stallMs)
    : page(page), entriesBefore(page->history()->count()), window(window)
{
    stall.setSingleShot(true);
    stall.setInterval(stallMs);
    connect(&stall, &QTimer::timeout, this, [this, stallMs] {
        // The page commits to an answer once the answer's head has come: a new history entry
        // is the engine's word that the server answered, and its body is what never ended.
        const bool answering = this->page && this->page->history()->count() > entriesBefore;
        tell(LookupMessages::text(answering ? Cause::Unending : Cause::NoAnswer, QString::number(stallMs / 1000)));
    });
    stall.start();
    wait.setSingleShot(true);
    wait.setInterval(waitingMs);
    connect(&wait, &QTimer::timeout, this, &LookupWatch::waiting);
    wait.start();
    connect(page, &QWebEnginePage::loadingChanged, this, &LookupWatch::loadingChanged);
    connect(page, &QrPanePage::redirectRefused, this,
            [this](const QUrl &url) { refusedRedirect = LookupMessages::place(url); });
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                askProxy(proxyHost, authenticator);
            });
}

// The page has refused already; the user's answer is the one try that follows.
void LookupWatch::askProxy(const QString &proxyHost, QAuthenticator *authenticator)
{
    stall.stop();
    wait.stop();
    const QPointer<LookupWatch> alive(this);
    const bool answered = ProxySignIn::ask(window, proxyHost, authenticator, triedUser);
    if (!alive)
        return;
    if (answered) {
        signedIn = true;
        triedUser = authenticator->user();
        stall.start();
    } else {
        refusedProxy = LookupMessages::inert(proxyHost);
    }
}

void LookupWatch::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    stall.stop();
    wait.stop();
    const QString host = LookupMessages::inert(info.url().host(QUrl::EncodeUnicode));
    // Cancelled after a try that the proxy refused: the password was the trouble.
    if (!refusedProxy.isEmpty())
        return tell(LookupMessages::text(signedIn ? Cause::ProxyPassword : Cause::ProxyCancelled, refusedProxy));
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
        return tell(LookupMessages::text(Cause::Untrusted, host));
    if (info.isErrorPage())
        return end(); // the page writes the engine's page for it, with the cause
    const bool shown = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
        || info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    if (!shown) {
        if (!refusedRedirect.isEmpty())
            return tell(LookupMessages::text(Cause::RedirectRefused, refusedRedirect));
        // A connection that broke on the way: the answer never came whole.
        const Cause cause = info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain
            ? LookupMessages::causeOf(info.errorCode())
            : Cause::Failed;
        if (cause != Cause::Failed)
            return tell(LookupMessages::text(cause, host));
        // Left without a page of its own (no content, or a file to download): an answer that
        // came whole, with no picture in it.
        return tell(LookupMessages::text(Cause::NoPicture));
    }
    // In a world of its own: nothing of the page's can see or change what runs here.
    static const QString showsNothing = QStringLiteral(
        "!Array.from(document.images).some(i => i.naturalWidth > 0)"
        " && !(document.body && document.body.innerText.trim())");
    const QPointer<LookupWatch> alive(this);
    // A load that succeeded has its HTTP status as its "error" too.
    const bool httpError = info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
    const QString status = QString::number(info.errorCode());
    // A lookup ends once: whatever the page does while its answer is looked at (a link the
    // user follows, say) is not the lookup's.
    end();
    page->runJavaScript(showsNothing, QWebEngineScript::ApplicationWorld, [alive, httpError, status](const QVariant &empty) {
        if (!alive)
            return;
        if (empty.toBool())
            return alive->tell(LookupMessages::text(Cause::EmptyAnswer));
        if (httpError)
            emit alive->answeredWithout(LookupMessages::text(Cause::HttpError, status));
    });
}

void LookupWatch::tell(const QString &text)
{
    end();
    emit failed(text);
}

void LookupWatch::end()
{
    stall.stop();
    wait.stop();
    if (page)
        page->disconnect(this);
}
