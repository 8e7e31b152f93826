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
    // After stallMs with no end to the lookup, the watch says so.
    LookupWatch(QrPanePage *page, QWidget *window, int stallMs = defaultStallMs);

    // How long a lookup may take before the pane says so. A lookup is one small answer:
    // even over a satellite link, with a lost packet or two on the way, it comes within a
    // few seconds; after 20 the user is better told than kept waiting.
    static constexpr int defaultStallMs = 20000;
    // A lookup that has not shown after this is worth a word: most show well within it.
    static constexpr int waitingMs = 1000;

    // Stops watching: whatever the page does next is not this lookup's.
    void end();

signals:
    // The lookup is on its way still, waitingMs after it started.
    void waiting();
    // The lookup is over, and failed: the text says what happened and what to do, its first
    // line a heading. The pane shows it in place of the page.
    void failed(const QString &text);
    // The lookup is over, and shows the server's own page, which has no code: the text says
    // so, for those who do not see the page.
    void answeredWithout(const QString &text);

private:
    void askProxy(const QString &proxyHost, QAuthenticator *authenticator);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void tell(const QString &text);

    QPointer<QrPanePage> page;
    int entriesBefore; // the page's history before the lookup (the pane's blank, say)
    QWidget *window;
    QTimer stall, wait;
    QString refusedRedirect, refusedProxy;
    // The user name of the last sign-in, which the proxy asking again has refused.
    std::optional<QString> triedUser;
    bool signedIn = false; // the user answered a proxy's sign-in at least once
};
