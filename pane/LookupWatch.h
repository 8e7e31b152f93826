#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QAuthenticator;
class QWebEngineLoadingInfo;
class QWidget;
class QrPanePage;

// Follows one lookup on its page until it has shown something, and says in the program's
// own words what went wrong where the engine would show nothing, or nothing a user can act
// on. It asks for a proxy's password when the proxy wants one, in a dialog over the window.
class LookupWatch : public QObject
{
    Q_OBJECT

public:
    LookupWatch(QrPanePage *page, QWidget *window);

    // How long a lookup may take before the pane says so. A lookup is one small answer:
    // even over a satellite link, with a lost packet or two on the way, it comes within a
    // few seconds; after 20 the user is better told than kept waiting.
    static constexpr int stallMs = 20000;

    // Stops watching: whatever the page does next is not this lookup's.
    void end();

signals:
    // The lookup is over, and failed: the text says what happened and what to do, its first
    // line a heading.
    void failed(const QString &text);

private:
    void askProxy(const QString &proxyHost, QAuthenticator *authenticator);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void tell(const QString &text);

    QPointer<QrPanePage> page;
    QWidget *window;
    QTimer stall;
    QString refusedRedirect, refusedProxy;
    // The user name of the last sign-in, which the proxy asking again has refused.
    std::optional<QString> triedUser;
};
