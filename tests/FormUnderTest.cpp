#include "FormUnderTest.h"

#include "QrDecode.h"
#include "Unit1.h"

#include <QBackingStore>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

void openForm1(const QString &version)
{
    Form1 = new TForm1;
    if (!version.isNull())
        Form1->Edit_SoftVer->setText(version);
    Form1->FormCreate();
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        qWarning("the main window was not exposed");
}

// The window's backing store is the picture that Qt hands to the display server, on X11
// and on Wayland alike; a Wayland client has no way to read the screen back.
QImage grabPane()
{
    QBackingStore *store = Form1->backingStore();
    const auto *window = store ? dynamic_cast<const QImage *>(store->paintDevice()) : nullptr;
    if (!window || window->isNull())
        return {};
    const qreal ratio = window->devicePixelRatio();
    const QRect pane(Form1->WebBrowser1->mapTo(Form1, QPoint(0, 0)), Form1->WebBrowser1->size());
    return window->copy(QRectF(QPointF(pane.topLeft()) * ratio, QSizeF(pane.size()) * ratio).toRect());
}

QString paneQr()
{
    return decodeQr(grabPane());
}

QMenu *openPaneMenu()
{
    // The pointer gets there first through the window system, as a user's would: a menu takes
    // a press as real only away from where the pointer was when it opened, and Qt learns where
    // the pointer is from the window system alone, not from events sent to a widget.
    QWidget *surface = Form1->WebBrowser1->focusProxy();
    QTest::mouseMove(surface->window()->windowHandle(), surface->mapTo(surface->window(), surface->rect().center()));
    QTest::mouseClick(surface, Qt::RightButton, {}, surface->rect().center());
    QMenu *menu = nullptr;
    const bool opened = QTest::qWaitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *m = qobject_cast<QMenu *>(widget); m && m->isVisible())
                menu = m;
        }
        return menu != nullptr;
    }, loadTimeout);
    if (!opened)
        qWarning("no menu opened");
    return menu;
}

void choose(const QString &menuText)
{
    QMenu *menu = openPaneMenu();
    QVERIFY2(menu, "no menu appeared");
    const QList<QAction *> actions = menu->actions();
    const auto action = std::find_if(actions.cbegin(), actions.cend(),
                                     [&](const QAction *a) { return a->text() == menuText; });
    QVERIFY2(action != actions.cend(), qPrintable(menuText));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(*action).center());
}

static ButtonOnScreen measureButton(QWidget *button)
{
    const QRect rect(button->mapTo(Form1, QPoint(0, 0)), button->size());
    const QPoint probe(rect.left() + 6, rect.center().y()); // clear of the caption
    return {rect.center(), probe, Form1->grab(QRect(probe, QSize(1, 1))).toImage().pixel(0, 0)};
}

std::optional<FormButtons> measureFormButtons()
{
    TForm1 form;
    Form1 = &form;
    form.FormCreate();
    form.show();
    std::optional<FormButtons> buttons;
    if (QTest::qWaitForWindowExposed(&form))
        buttons = FormButtons{measureButton(form.Button_Stop), measureButton(form.Button2)};
    Form1 = nullptr;
    return buttons;
}
