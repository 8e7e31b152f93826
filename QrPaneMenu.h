#pragma once

#include <QObject>

class QPoint;
class QWebEngineDownloadRequest;
class QWebEngineView;

// The QR pane's own context menu (save, copy, copy the address of the code)
// and the saving of what the pane downloads.
class QrPaneMenu : public QObject
{
    Q_OBJECT

public:
    explicit QrPaneMenu(QWebEngineView *view);

private:
    void showMenu(const QPoint &pos);
    void save(QWebEngineDownloadRequest *download);

    QWebEngineView *const view;
};
