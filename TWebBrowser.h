#pragma once

#include "PaneRequestFilter.h"

#include <QPointer>
#include <QWebEngineView>

#include <memory>

class AccessibleNotice;
class QWebEngineProfile;
class QrPanePage;

// The QR pane: a web view on an off-the-record profile whose pages show the lookups
// and nothing else.
class TWebBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    explicit TWebBrowser(QWidget *parent = nullptr);
    ~TWebBrowser() override;

    // Starts loading the link, the lookup of the account id, in place of what the pane
    // shows, and returns at once.
    void Navigate(const QUrl &url, const QString &id);

    QWebEngineProfile *profile() const { return paneProfile.get(); }

    // Tells assistive technology the line, politely, wherever the focus is.
    void announce(const QString &text);

signals:
    // The engine can start no renderer any more, as it once could: only a new start of the
    // program brings it back.
    void engineLost();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QrPanePage *newPage();
    void prepareSpare();
    void rendererEnded(QrPanePage *page, bool launched);
    void showMessage(const QString &text);
    void nameShownQr(bool loaded);
    void namePane(const QString &name);
    void placeSurface();

    PaneRequestFilter filter;
    // Members are destroyed in reverse order: the pages go before the profile they belong to.
    std::unique_ptr<QWebEngineProfile> paneProfile;
    std::unique_ptr<QrPanePage> shownPage, sparePage;
    AccessibleNotice *notice = nullptr;
    // The widget after which the pane takes the Tab focus.
    QPointer<QWidget> tabBefore;
    // The program's own word in the pane, shown in place of a page whose renderer ended.
    std::unique_ptr<QWebEnginePage> messagePage;
    bool rendererLaunched = false; // one has loaded a page
};
