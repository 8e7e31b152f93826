#pragma once

#include <QObject>

class ImageSaver;
class QPoint;
class QWebEngineView;

// The QR pane's own context menu: save, copy, copy the address of the code, reload.
class QrPaneMenu : public QObject
{
    Q_OBJECT

public:
    QrPaneMenu(QWebEngineView *view, ImageSaver *saver);

private:
    void showMenu(const QPoint &pos);
    void askOnCode();

    QWebEngineView *const view;
    ImageSaver *const saver;
    bool askedOnCode = false;
};
