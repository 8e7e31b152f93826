#include "QrPaneMenu.h"

#include "ImageSaver.h"

#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

QrPaneMenu::QrPaneMenu(QWebEngineView *view, ImageSaver *saver) : QObject(view), view(view), saver(saver)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &QrPaneMenu::showMenu);
}

void QrPaneMenu::showMenu(const QPoint &pos)
{
    const QWebEngineContextMenuRequest *request = view->lastContextMenuRequest();
    if (!request)
        return;
    QWebEnginePage *page = view->page();
    auto *menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu, page](const QString &text, QWebEnginePage::WebAction action) {
        connect(menu->addAction(text), &QAction::triggered, page, [page, action] { page->triggerAction(action); });
    };
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
        const QUrl image = request->mediaUrl();
        connect(menu->addAction(QStringLiteral("保存图片(&S)…")), &QAction::triggered, saver,
                [this, page, image] { saver->saveImage(page, image); });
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
    menu->popup(view->mapToGlobal(pos));
}
