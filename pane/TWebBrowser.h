#pragma once

#include "LookupWatch.h"
#include "PaneRequestFilter.h"
#include "RendererStarts.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWebEngineView>

#include <memory>

class AccessibleNotice;
class QLabel;
class PageBudget;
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

    // Shows a page of the program's own in place of what the pane shows: the text's first
    // line as its heading, each further line a paragraph. It has no script and nothing
    // from the network; the next lookup replaces it like any page.
    void showMessage(const QString &text);

    // Shows a word of the program's own over the pane, and tells assistive technology: drawn
    // by the window, not the engine, so that the page under it stays (a lookup on its way),
    // or where no page can show. Goes with the next lookup or message.
    void showWord(const QString &text);

    // How long a lookup may take before the pane says so (LookupWatch::defaultStallMs).
    void setStallTimeout(int ms) { stallMs = ms; }

    // Opens a connection to the lookup host, so that the lookup that follows costs one round
    // trip instead of four. It asks for the host's icon, as the engine does after each lookup:
    // no account id, nothing shown, nothing kept. At most once every few seconds, and not
    // while a lookup loads.
    void warmUp();

    QWebEngineProfile *profile() const { return paneProfile.get(); }

    // What the pane shows before any lookup: nothing, under the pane's name, so that a screen
    // reader has a document to name when the focus reaches the pane.
    static const QUrl &blankUrl();

    // Tells assistive technology the text, its lines as one, politely, wherever the focus is.
    void announce(const QString &text);

signals:
    // The engine can start no renderer any more, as it once could: only a new start of the
    // program brings it back.
    void engineLost();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QrPanePage *newPage();
    enum class Content { Lookup, Word };
    QrPanePage *pageForNext(Content content);
    void endWatch();
    void hideWord();
    void prepareSpare();
    void rendererEnded(QrPanePage *page, bool launched);
    void nameShownQr(bool loaded);
    void namePane(const QString &name);
    void placeSurface();

    PaneRequestFilter filter;
    // Members are destroyed in reverse order: the pages go before the profile they belong to.
    std::unique_ptr<QWebEngineProfile> paneProfile;
    std::unique_ptr<QrPanePage> shownPage, sparePage;
    AccessibleNotice *notice = nullptr;
    QLabel *word = nullptr; // see showWord
    // The widget after which the pane takes the Tab focus.
    QPointer<QWidget> tabBefore;
    bool rendererLaunched = false; // one has loaded a page
    std::unique_ptr<LookupWatch> watch;
    PageBudget *budget = nullptr;
    RendererStarts starts;
    int stallMs = LookupWatch::defaultStallMs;
    QElapsedTimer lastContact; // since the lookup host was last asked for anything
};
