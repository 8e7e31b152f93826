/*
 * Replaces the web view's own context menu with one built afresh for each request from what lies
 * under the pointer. A request reaches showMenu, which reads the view's last one and adds entries
 * for an image, a selection or a loaded page. Saving goes to the ImageSaver; copying an image
 * first asks the page for its size, and the answer arrives later in a callback.
 */
#include "QrPaneMenu.h"

#include "ImageSaver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineScript>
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
    // popup() returns at once, so the menu outlives this call and frees itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // With the page as the connection's context, an entry does nothing once that page is
    // destroyed.
    const auto add = [menu, page](const QString &text, QWebEnginePage::WebAction action) {
        connect(menu->addAction(text), &QAction::triggered, page, [page, action] { page->triggerAction(action); });
    };
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
        const QUrl image = request->mediaUrl();
        connect(menu->addAction(QStringLiteral("保存图片(&S)…")), &QAction::triggered, saver,
                [this, page, image] { saver->saveImage(page, image); });
        connect(menu->addAction(QStringLiteral("复制图片(&C)")), &QAction::triggered, this,
                [this, page, image] { copyImage(page, image); });
        add(QStringLiteral("复制图片地址(&A)"), QWebEnginePage::CopyImageUrlToClipboard);
    }
    if (!request->selectedText().isEmpty())
        add(QStringLiteral("复制(&C)"), QWebEnginePage::Copy);
    if (!page->url().isEmpty()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        add(QStringLiteral("重新加载(&R)"), QWebEnginePage::Reload);
    }
    // A menu that is never shown never closes, so WA_DeleteOnClose would not free this one.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(view->mapToGlobal(pos));
}

// The copy is decoded into the program's own memory: a picture of a code is a few hundred
// pixels wide, and none much bigger is taken in. Its size is read in a world of the
// program's own, where nothing of the page's can change the answer.
void QrPaneMenu::copyImage(QWebEnginePage *page, const QUrl &image)
{
    // A QJsonDocument is built from an array or object, not a bare string, so the address goes in
    // as a one-element array and the script takes it out with [0]. Escaping keeps it one literal:
    // a"b becomes ["a\"b"].
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{image.toString()}).toJson(QJsonDocument::Compact));
    const QString script = QStringLiteral(
        "(function (src) {"
        " let width = 0, height = 0;"
        " for (const image of document.images) {"
        "  if (image.currentSrc !== src && image.src !== src) continue;"
        "  width = Math.max(width, image.naturalWidth);"
        "  height = Math.max(height, image.naturalHeight);"
        " }"
        " return [width, height];"
        "})(%1[0])").arg(quoted);
    const QPointer<QWebEnginePage> guarded(page);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [this, guarded](const QVariant &result) {
        const QVariantList size = result.toList();
        const int width = size.value(0).toInt(), height = size.value(1).toInt();
        // The answer comes later: by then the page may be gone, or the view may show another.
        if (!guarded || view->page() != guarded)
            return;
        if (width > 0 && height > 0 && width <= maxImageSide && height <= maxImageSide) {
            guarded->triggerAction(QWebEnginePage::CopyImageToClipboard);
            return;
        }
        QMessageBox::warning(view->window(), QStringLiteral("复制图片"),
                             QStringLiteral("图片没有复制：它有 %1×%2 像素，大于 %3×%3。")
                                 .arg(width)
                                 .arg(height)
                                 .arg(maxImageSide));
    });
}
