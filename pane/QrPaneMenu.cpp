#include "QrPaneMenu.h"

#include "ImageSaver.h"
#include "QrPanePage.h"
#include "QrPrint.h"
#include "QrProperties.h"
#include "QrRedraw.h"
#include "TWebBrowser.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineScript>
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

// The focus goes back to the pane's surface, which a screen reader cannot place (it is not
// among the pane's accessible children) and so does not follow: enter the pane again, as
// Tab does, which moves the focus into the page. After a menu the surface has the focus at
// once; after a dialog, once the window is active again.
void QrPaneMenu::enterPane()
{
    const auto enter = [view = view] {
        QMetaObject::invokeMethod(view, [view] {
            QWidget *surface = view->focusProxy();
            if (surface && surface->hasFocus()) {
                surface->clearFocus();
                view->setFocus(Qt::TabFocusReason);
            }
        }, Qt::QueuedConnection);
    };
    if (view->window()->isActiveWindow())
        enter();
    else
        connect(qApp, &QApplication::focusChanged, view, enter, Qt::SingleShotConnection);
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
    const bool askedAgain = std::exchange(askedOnCode, false);
    if (!onImage && !page->shownCode().isEmpty() && !askedAgain) {
        // The menu still opens where it was asked for: at the pointer, for a click.
        menuAt = view->mapToGlobal(pos);
        askOnCode();
        return;
    }
    const QPoint at = askedAgain ? menuAt : view->mapToGlobal(pos);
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
        connect(menu->addAction(QStringLiteral("复制图片(&C)")), &QAction::triggered, page,
                [this, page, image] { copyImage(page, image); });
        add(QStringLiteral("复制图片地址(&A)"), QWebEnginePage::CopyImageUrlToClipboard);
    }
    // What the program read from the code: nothing is offered that it could not read, and
    // the item says why.
    const bool onCode = onImage && !page->shownCode().isEmpty();
    if (onCode) {
        const QString why = page->picture().refusal();
        const auto addOnCode = [this, menu, page, &why](const QString &text, void (QrPaneMenu::*act)(const QrPanePage *)) {
            QAction *action = menu->addAction(text);
            connect(action, &QAction::triggered, page, [this, page, act] { (this->*act)(page); });
            if (!why.isEmpty()) {
                action->setEnabled(false);
                action->setToolTip(why);
                action->setStatusTip(why);
            }
        };
        menu->setToolTipsVisible(true);
        addOnCode(QStringLiteral("复制二维码内容(&L)"), &QrPaneMenu::copyText);
        addOnCode(QStringLiteral("另存为矢量图(SVG)(&V)…"), &QrPaneMenu::saveSvg);
        menu->addSeparator();
        addOnCode(QStringLiteral("打印图片(&I)…"), &QrPaneMenu::printCode);
        addOnCode(QStringLiteral("打印预览(&W)…"), &QrPaneMenu::previewCode);
    }
    if (!request->selectedText().isEmpty())
        add(QStringLiteral("复制(&C)"), QWebEnginePage::Copy);
    if (!page->url().isEmpty() && page->url() != TWebBrowser::blankUrl()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        add(QStringLiteral("重新加载(&R)"), QWebEnginePage::Reload);
    }
    if (onCode) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("属性(&O)")), &QAction::triggered, page,
                [this, page] { showProperties(page); });
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    connect(menu, &QMenu::aboutToHide, this, &QrPaneMenu::enterPane);
    menu->popup(at);
    // The first item is chosen, and so read out, as the menu opens.
    menu->setActiveAction(menu->actions().first());
}

// The copy is decoded into the program's own memory: a picture of a code is a few hundred
// pixels wide, and none much bigger is taken in. Its size is read in a world of the
// program's own, where nothing of the page's can change the answer.
void QrPaneMenu::copyImage(QWebEnginePage *page, const QUrl &image)
{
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
        if (!guarded || view->page() != guarded)
            return;
        if (width > 0 && height > 0 && width <= QrPicture::maxSide && height <= QrPicture::maxSide) {
            guarded->triggerAction(QWebEnginePage::CopyImageToClipboard);
            return;
        }
        QMessageBox::warning(view->window(), QStringLiteral("复制图片"),
                             QStringLiteral("图片没有复制：它有 %1×%2 像素，大于 %3×%3。")
                                 .arg(width)
                                 .arg(height)
                                 .arg(QrPicture::maxSide));
    });
}

void QrPaneMenu::copyText(const QrPanePage *page)
{
    QApplication::clipboard()->setText(page->picture().text);
}

// The code drawn again, or null after saying why it cannot be: the drawing must read as the
// code that the pane shows.
static QrRedraw redrawn(QWidget *window, const QrPanePage *page, const QString &title)
{
    const QrPicture &picture = page->picture();
    QrRedraw code = QrRedraw::make(picture.text, picture.ecLevel);
    if (code.isNull()) {
        QMessageBox::warning(window, title,
                             QStringLiteral("二维码未能重新画出：画出的二维码读出的内容与原来的不同。\n"
                                            "可以用“保存图片”保存原来的图片。"));
    }
    return code;
}

// Each of these leaves a dialog behind, after which the focus goes back into the pane.
void QrPaneMenu::saveSvg(const QrPanePage *page)
{
    const QString title = QStringLiteral("另存为矢量图");
    if (const QrRedraw code = redrawn(view->window(), page, title); !code.isNull()) {
        const QString path = ImageSaver::askPath(view->window(), title, page->accountId(), QStringLiteral("svg"),
                                                 QStringLiteral("SVG 矢量图"));
        if (!path.isEmpty())
            ImageSaver::write(view->window(), title, path, code.svg(8));
    }
    enterPane();
}

void QrPaneMenu::printCode(const QrPanePage *page)
{
    if (const QrRedraw code = redrawn(view->window(), page, QStringLiteral("打印图片")); !code.isNull())
        QrPrint::print(view->window(), code, page->accountId());
    enterPane();
}

void QrPaneMenu::previewCode(const QrPanePage *page)
{
    if (const QrRedraw code = redrawn(view->window(), page, QStringLiteral("打印预览")); !code.isNull())
        QrPrint::preview(view->window(), code, page->accountId());
    enterPane();
}

void QrPaneMenu::showProperties(const QrPanePage *page)
{
    QrProperties::present(view->window(), page->picture());
    enterPane();
}
