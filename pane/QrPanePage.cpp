#include "QrPanePage.h"

#include "LookupMessages.h"

#include <QAuthenticator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

QrPanePage::QrPanePage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // Location, notifications, camera, microphone, the screen: a QR code needs none of them.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::loadingChanged, this, &QrPanePage::sayWhyItFailed);
    // WeChat asks nobody to sign in to see a code: a page that asks is refused at once. An
    // empty authenticator is the refusal; left as the engine hands it over, it would send
    // empty credentials, and ask again, until the engine gives up.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
    // A proxy is refused the same way, unless the user is there to answer it: a lookup's
    // watch, connected later, asks.
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator, const QString &) { *authenticator = QAuthenticator(); });
}

// The engine's own page for a failed load is written by a script of the page's, which does not
// run here; so it would stay blank. The program writes it instead, from a world of its own: what
// went wrong and what to do, in the program's words for the cause, and a button that loads the
// page again.
void QrPanePage::sayWhyItFailed(const QWebEngineLoadingInfo &loading)
{
    if (loading.status() != QWebEngineLoadingInfo::LoadFailedStatus || !loading.isErrorPage())
        return;
    using LookupMessages::Cause;
    const bool answered = loading.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    const Cause cause = answered ? Cause::HttpError : LookupMessages::causeOf(loading.errorCode());
    const QString text = LookupMessages::text(
        cause, answered ? QString::number(loading.errorCode()) : LookupMessages::inert(loading.url().host(QUrl::EncodeUnicode)));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact));
    runJavaScript(QStringLiteral(
                      "(function (lines) {"
                      " document.title = lines[0];"
                      " const heading = document.createElement('h1');"
                      " heading.textContent = lines[0];"
                      " const parts = [heading];"
                      " for (const line of lines.slice(1)) {"
                      "  const paragraph = document.createElement('p');"
                      "  paragraph.textContent = line;"
                      "  parts.push(paragraph);"
                      " }"
                      " const reload = document.createElement('button');"
                      " reload.id = 'reload-button';"
                      " reload.textContent = '重新加载';"
                      " reload.addEventListener('click', () => location.reload());"
                      " parts.push(reload);"
                      " document.body.replaceChildren(...parts);"
                      "})(%1)").arg(quoted),
                  QWebEngineScript::ApplicationWorld);
    emit failureTold(text);
}

bool QrPanePage::isWeChatPage(const QUrl &url)
{
    if (url.scheme() != QLatin1String("https") || url.port(443) != 443)
        return false;
    const QString host = url.host(); // already lower case
    for (const auto domain : {QLatin1String("qq.com"), QLatin1String("qpic.cn")}) {
        if (host == domain || host.endsWith(QLatin1Char('.') + domain))
            return true;
    }
    return false;
}

bool QrPanePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    bool accepted = false;
    switch (type) {
    case NavigationTypeTyped: // only the program's own load() and setHtml() navigate so
        accepted = isMainFrame && (isWeChatPage(url) || url.scheme() == QLatin1String("data"));
        break;
    case NavigationTypeRedirect:
        accepted = isWeChatPage(url);
        if (!accepted && isMainFrame)
            emit redirectRefused(url);
        break;
    case NavigationTypeLinkClicked:
        // The engine's error page retries with a link to what failed: a page sent where it
        // already is goes nowhere new.
        accepted = isMainFrame && url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment)
            && shown.contains(url.adjusted(QUrl::RemoveFragment));
        break;
    case NavigationTypeReload:
    case NavigationTypeBackForward:
        accepted = shown.contains(url.adjusted(QUrl::RemoveFragment));
        break;
    default: // links, forms, scripts, meta refresh
        break;
    }
    if (accepted && isMainFrame)
        shown.insert(url.adjusted(QUrl::RemoveFragment));
    return accepted;
}

// A page's dialogs never show; each gets the answer that cancelling it gives.
void QrPanePage::javaScriptAlert(const QUrl &, const QString &) {}

bool QrPanePage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool QrPanePage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

// The program keeps no log, and a page's words must not pass for the program's.
void QrPanePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) {}

// Nothing of the user's is handed to a page: a file input or a save picker gets what
// cancelling the dialog gives.
QStringList QrPanePage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}
