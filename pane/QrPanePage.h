#pragma once

#include "QrPicture.h"

#include <QSet>
#include <QWebEnginePage>

// The QR pane's page. It shows the lookup that "查看" asks for, the server's redirects to
// WeChat's own https pages, and reloads or history steps among pages it has shown: the
// page itself can take the pane nowhere else, and nothing it does opens a dialog, reaches
// the user's files or writes to the program's output.
class QrPanePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit QrPanePage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // https on its own port, on a host under WeChat's own domains, where it serves its pages
    // and pictures.
    static bool isWeChatPage(const QUrl &url);

    // The account id typed for the lookup this page shows.
    QString accountId() const { return id; }
    void setAccountId(const QString &accountId) { id = accountId; }
    // The code's picture, once the page shows it.
    QUrl shownCode() const { return code; }
    void setShownCode(const QUrl &url)
    {
        code = url;
        shownPicture = {};
    }
    // That picture as the program took it in, and what its code carries.
    const QrPicture &picture() const { return shownPicture; }
    void setPicture(const QrPicture &picture) { shownPicture = picture; }

signals:
    // The server sent the page somewhere it may not go.
    void redirectRefused(const QUrl &url);
    // The page shows the engine's page for a failed load, which says this.
    void failureTold(const QString &text);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

private:
    void sayWhyItFailed(const QWebEngineLoadingInfo &loading);

    QSet<QUrl> shown;
    QString id;
    QUrl code;
    QrPicture shownPicture;
};
