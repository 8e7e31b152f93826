#pragma once

#include <QObject>

// Keeps the engine's own windows off the screen: <select> lists, colour dialogs and the
// like, which it places where the page says, over the rest of the window and beyond, and
// tooltips whose text is the page's. The pane's context menu is the program's own.
class PaneWindowFilter : public QObject
{
    Q_OBJECT

public:
    // Watches the view, and the windows the engine opens for it.
    explicit PaneWindowFilter(QWidget *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *view;
};
