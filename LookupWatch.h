#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAuthenticator;
class QWebEngineLoadingInfo;
class QrPanePage;
class TWebBrowser;

// Follows one lookup on its page until it has shown something, and has the pane say in
// its own words what went wrong where the engine would show nothing, or nothing a user
// can act on. It asks for a proxy's password when the proxy wants one.
class LookupWatch : public QObject
{
    Q_OBJECT

public:
    LookupWatch(QrPanePage *page, TWebBrowser *pane);

    // How long a lookup may take before the pane says so. A lookup is one small answer:
    // even over a satellite link, with a lost packet or two on the way, it comes within a
    // few seconds; after 20 the user is better told than kept waiting.
    static constexpr int stallMs = 20000;

    // Stops watching: whatever the page does next is not this lookup's.
    void end();

private:
    void askProxy(const QString &proxyHost, QAuthenticator *authenticator);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void tell(const QString &text);

    QPointer<QrPanePage> page;
    TWebBrowser *pane;
    QTimer stall;
    QString refusedRedirect, refusedProxy;
};
