#pragma once

#include <QObject>
#include <QPoint>

class ImageSaver;
class QUrl;
class QWebEnginePage;
class QWebEngineView;
class QrPanePage;

// The QR pane's own context menu: save, copy, copy the address of the code, copy what the
// code carries, save it as a vector picture, print it, reload, and the picture's properties.
class QrPaneMenu : public QObject
{
    Q_OBJECT

public:
    QrPaneMenu(QWebEngineView *view, ImageSaver *saver);

private:
    void showMenu(const QPoint &pos);
    void askOnCode();
    void enterPane();
    void copyImage(QWebEnginePage *page, const QUrl &image);
    void copyText(const QrPanePage *page);
    void saveSvg(const QrPanePage *page);
    void printCode(const QrPanePage *page);
    void previewCode(const QrPanePage *page);
    void showProperties(const QrPanePage *page);

    QWebEngineView *const view;
    ImageSaver *const saver;
    bool askedOnCode = false;
    QPoint menuAt;
};
