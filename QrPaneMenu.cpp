#include "QrPaneMenu.h"

#include "ImageSaver.h"
#include "QrPanePage.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

QrPaneMenu::QrPaneMenu(QWebEngineView *view, ImageSaver *saver) : QObject(view), view(view), saver(saver)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &QrPaneMenu::showMenu);
}

// From the keyboard the engine asks for a menu where the page's focus is, not on the
// picture, and its picture actions work on what the menu was asked for: ask it again with
// a right click on the code, which fills the pane's middle.
void QrPaneMenu::askOnCode()
{
    QWidget *surface = view->focusProxy();
    if (!surface)
        return;
    askedOnCode = true;
    const QPointF centre = surface->rect().center();
    const QPointF inWindow = surface->mapTo(surface->window(), centre.toPoint());
    const QPointF global = surface->mapToGlobal(centre.toPoint());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, centre, inWindow, global, Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &click);
    }
}

void QrPaneMenu::showMenu(const QPoint &pos)
{
    const QWebEngineContextMenuRequest *request = view->lastContextMenuRequest();
    if (!request)
        return;
    auto *page = qobject_cast<QrPanePage *>(view->page());
    if (!page)
        return;
    const bool onImage = request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
    if (!onImage && !page->shownCode().isEmpty() && !std::exchange(askedOnCode, false)) {
        askOnCode();
        return;
    }
    askedOnCode = false;
    auto *menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu, page](const QString &text, QWebEnginePage::WebAction action) {
        connect(menu->addAction(text), &QAction::triggered, page, [page, action] { page->triggerAction(action); });
    };
    if (onImage) {
        const QUrl image = request->mediaUrl();
        const QString id = page->accountId();
        connect(menu->addAction(QStringLiteral("保存图片(&S)…")), &QAction::triggered, page,
                [this, page, image, id] { saver->saveImage(page, image, id); });
        add(QStringLiteral("复制图片(&C)"), QWebEnginePage::CopyImageToClipboard);
        add(QStringLiteral("复制图片地址(&A)"), QWebEnginePage::CopyImageUrlToClipboard);
    }
    if (!request->selectedText().isEmpty())
        add(QStringLiteral("复制(&C)"), QWebEnginePage::Copy);
    if (!page->url().isEmpty()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        add(QStringLiteral("重新加载(&R)"), QWebEnginePage::Reload);
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // The focus goes back to the pane's surface, which a screen reader cannot place (it is not
    // among the pane's accessible children) and so does not follow: enter the pane again, as
    // Tab does, which moves the focus into the page.
    connect(menu, &QMenu::aboutToHide, view, [view = view] {
        QMetaObject::invokeMethod(view, [view] {
            QWidget *surface = view->focusProxy();
            if (surface && surface->hasFocus()) {
                surface->clearFocus();
                view->setFocus(Qt::TabFocusReason);
            }
        }, Qt::QueuedConnection);
    });
    menu->popup(view->mapToGlobal(pos));
}
