#include "FormUnderTest.h"

#include "QrDecode.h"
#include "Unit1.h"

#include <QApplication>
#include <QBackingStore>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVersionNumber>
#include <QWebEnginePage>

#include <memory>
#include <optional>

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

// Qt 6.4's Wayland client may destroy a window's frame callback twice when the compositor
// answers it just as the window goes, and abort (wl_proxy_unref). There the window first
// holds still, with no caret blinking, until it has drawn nothing for a moment: by then the
// compositor has answered its last frame.
void closeForm1()
{
    if (Form1 && QGuiApplication::platformName() == QLatin1String("wayland")
        && QLibraryInfo::version() < QVersionNumber(6, 5)) {
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        QElapsedTimer quiet;
        quiet.start();
        struct Drawing : QObject {
            QElapsedTimer *quiet;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::UpdateRequest)
                    quiet->start();
                return false;
            }
        } drawing;
        drawing.quiet = &quiet;
        Form1->installEventFilter(&drawing);
        const QDeadlineTimer deadline(2000);
        while (quiet.elapsed() < 100 && !deadline.hasExpired())
            QTest::qWait(10);
        Form1->removeEventFilter(&drawing);
    }
    delete Form1;
    Form1 = nullptr;
}

// The window's backing store is the picture that Qt hands to the display server, on X11
// and on Wayland alike; a Wayland client has no way to read the screen back.
QImage grabShown(const QWidget *widget)
{
    QBackingStore *store = Form1->backingStore();
    const auto *window = store ? dynamic_cast<const QImage *>(store->paintDevice()) : nullptr;
    if (!window || window->isNull())
        return {};
    const qreal ratio = window->devicePixelRatio();
    const QRect area(widget->mapTo(Form1, QPoint(0, 0)), widget->size());
    return window->copy(QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
}

QImage grabPane()
{
    return grabShown(Form1->WebBrowser1);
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
    // The window's own handler runs first, so once the engine has asked, any menu is up.
    bool asked = false;
    const auto asking = QObject::connect(Form1->WebBrowser1, &QWidget::customContextMenuRequested, Form1,
                                         [&] { asked = true; });
    QTest::mouseClick(surface, Qt::RightButton, {}, surface->rect().center());
    QMenu *menu = nullptr;
    const auto shown = [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *m = qobject_cast<QMenu *>(widget); m && m->isVisible())
                menu = m;
        }
        return menu != nullptr;
    };
    // The engine answers every click, later when busy: wait for it, not for the pane to settle.
    bool answered = QTest::qWaitFor([&] { return shown() || asked; }, loadTimeout);
    // A click the engine did not place on the code is asked again on the code, whose menu
    // then comes a moment later.
    if (answered && !menu)
        answered = waitUntil(shown, 2000);
    QObject::disconnect(asking);
    if (!answered || !menu)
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
        buttons = FormButtons{measureButton(form.Button_Stop), measureButton(form.Button2), form.windowTitle(),
                              QRect(form.WebBrowser1->mapTo(&form, QPoint()), form.WebBrowser1->size()),
                              QRect(form.Edit1->mapTo(&form, QPoint()), form.Edit1->size())};
    Form1 = nullptr;
    return buttons;
}

static bool oneColour(const QImage &image)
{
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

bool waitUntil(const std::function<bool()> &condition, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        // What follows a failure need not wait.
        if (QTest::currentTestFailed() || deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool waitForPane(const std::function<bool()> &condition)
{
    // Long enough for a finished page to reach the screen, far shorter than a lookup's timeout.
    constexpr int settleMs = 500;
    QImage last;
    QElapsedTimer steady;
    const QDeadlineTimer deadline(loadTimeout);
    while (!condition()) {
        if (QTest::currentTestFailed() || deadline.hasExpired())
            return false;
        const QWebEnginePage *page = Form1->WebBrowser1->page();
        bool idle = false;
        QImage pane;
        if (!page->isLoading()) {
            // Nothing asked for, or loaded and painted: a blank pane after a load may not
            // have painted yet.
            if ((page->requestedUrl().isEmpty() && page->url().isEmpty()) || page->url() == TWebBrowser::blankUrl()) {
                idle = true;
            } else if (!page->url().isEmpty()) {
                pane = grabPane();
                idle = !oneColour(pane);
            }
        }
        if (!idle || pane != last)
            steady.invalidate();
        else if (!steady.isValid())
            steady.start();
        else if (steady.elapsed() >= settleMs)
            return false;
        last = pane;
        QTest::qWait(50); // as often as QTRY_COMPARE looks
    }
    return true;
}

QString paneQrOnceShown(const QString &expected)
{
    QString shown;
    waitForPane([&] { return (shown = paneQr()) == expected; });
    return shown;
}

QString paneText()
{
    // Shared with the engine's answer, which a page that goes gives later, from its destructor.
    const auto text = std::make_shared<std::optional<QString>>();
    Form1->WebBrowser1->page()->toPlainText([text](const QString &plain) { *text = plain; });
    if (!waitUntil([&] { return text->has_value(); }))
        qWarning("the page gave no text");
    return text->value_or(QString());
}

void clickView()
{
    QTest::mouseClick(Form1->Button_Stop, Qt::LeftButton);
}

void typeIntoEdit1(const QString &text)
{
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClick(Form1->Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form1->Edit1, Qt::Key_Delete);
    QTest::keyClicks(Form1->Edit1, text);
    QCOMPARE(Form1->Edit1->text(), text);
}

void showQr(const QString &id)
{
    typeIntoEdit1(id);
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=") + id), QStringLiteral("username=") + id);
    // Drawn a moment before the program has looked at it: its menu, say, is the code's from then on.
    const QString named = QStringLiteral("二维码：") + id;
    QVERIFY2(QTest::qWaitFor([&] { return Form1->WebBrowser1->accessibleName() == named; }, loadTimeout),
             qPrintable(Form1->WebBrowser1->accessibleName()));
}
