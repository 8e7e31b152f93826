#include "PaneWindowFilter.h"

#include <QChildEvent>
#include <QMenu>

PaneWindowFilter::PaneWindowFilter(QWidget *view) : QObject(view), view(view)
{
    view->installEventFilter(this);
}

bool PaneWindowFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view) {
        if (event->type() == QEvent::ToolTip)
            return true;
        // The engine parents its windows to the view; watched from their start, each is
        // seen before it is first shown.
        if (event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
        return false;
    }
    // A window gets its show event before it reaches the screen: it never does, blocks no
    // other window, and is closed at once, which answers the page as the user's cancel would.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::Show && widget && widget->isWindow() && !qobject_cast<QMenu *>(widget)) {
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->setWindowModality(Qt::NonModal);
        QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
    }
    return false;
}
