#pragma once

#include <QObject>
#include <QPoint>

class ImageSaver;
class QUrl;
class QWebEnginePage;
class QWebEngineView;

// The QR pane's own context menu: save, copy, copy the address of the code, reload.
class QrPaneMenu : public QObject
{
    Q_OBJECT

public:
    QrPaneMenu(QWebEngineView *view, ImageSaver *saver);

private:
    static constexpr int maxImageSide = 4096;

    void showMenu(const QPoint &pos);
    void askOnCode();
    void copyImage(QWebEnginePage *page, const QUrl &image);

    QWebEngineView *const view;
    ImageSaver *const saver;
    bool askedOnCode = false;
    QPoint menuAt;
};
