#include "LookupWatch.h"

#include "ProxySignIn.h"
#include "QrPanePage.h"

#include <QAuthenticator>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

LookupWatch::LookupWatch(QrPanePage *page, QWidget *window) : page(page), window(window)
{
    stall.setSingleShot(true);
    stall.setInterval(stallMs);
    connect(&stall, &QTimer::timeout, this, [this] {
        tell(QStringLiteral("二维码没有打开\n等了 %1 秒，服务器还没有回答。网络可能很慢或不通。"
                            "请检查网络连接和代理设置，然后再按“查看”。")
                 .arg(stallMs / 1000));
    });
    stall.start();
    connect(page, &QWebEnginePage::loadingChanged, this, &LookupWatch::loadingChanged);
    connect(page, &QrPanePage::redirectRefused, this, [this](const QUrl &url) { refusedRedirect = url.toDisplayString(); });
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                askProxy(proxyHost, authenticator);
            });
}

// The page has refused already; the user's answer is the one try that follows.
void LookupWatch::askProxy(const QString &proxyHost, QAuthenticator *authenticator)
{
    stall.stop();
    const QPointer<LookupWatch> alive(this);
    const bool signedIn = ProxySignIn::ask(window, proxyHost, authenticator, triedUser);
    if (!alive)
        return;
    if (signedIn) {
        triedUser = authenticator->user();
        stall.start();
    }
    else
        refusedProxy = proxyHost;
}

void LookupWatch::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    stall.stop();
    if (!refusedProxy.isEmpty())
        return tell(QStringLiteral("没有登录代理服务器\n代理服务器 %1 要求输入用户名和密码，登录已取消。"
                       "要重试，请再按“查看”，然后输入代理服务器的用户名和密码。").arg(refusedProxy));
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
        return tell(QStringLiteral("本机不信任服务器的证书\n%1 出示的证书不受本机信任（%2）。"
                       "在公司或学校的网络里，这通常是网络在检查加密（TLS）连接；"
                       "请向网络管理员询问，或换一个网络，然后再按“查看”。")
                        .arg(info.url().host(), info.errorString()));
    if (info.isErrorPage())
        return end(); // the engine's own page says what happened
    const bool shown = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
        || info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    if (!shown) {
        if (!refusedRedirect.isEmpty())
            return tell(QStringLiteral("二维码页面转到了别处\n服务器要把本窗口转到 %1，那里不是微信的 https 页面，"
                           "所以没有打开。请稍后再按“查看”。").arg(refusedRedirect));
        return tell(QStringLiteral("没有收到二维码\n服务器的回答里没有二维码图片。"
                       "请检查公众号 ID 是否正确，然后再按“查看”。"));
    }
    // In a world of its own: nothing of the page's can see or change what runs here.
    static const QString showsNothing = QStringLiteral(
        "!Array.from(document.images).some(i => i.naturalWidth > 0)"
        " && !(document.body && document.body.innerText.trim())");
    const QPointer<LookupWatch> alive(this);
    page->runJavaScript(showsNothing, QWebEngineScript::ApplicationWorld, [alive](const QVariant &empty) {
        if (!alive)
            return;
        if (empty.toBool())
            alive->tell(QStringLiteral("没有收到二维码\n服务器的回答是空的，里面没有二维码图片。"
                           "请检查公众号 ID 是否正确，然后再按“查看”。"));
        else
            alive->end();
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
    if (page)
        page->disconnect(this);
}
