// The main window, driven through real input events with the real web engine.
#include "QrDecode.h"
#include "FormUnderTest.h"
#include "QrServer.h"
#include "TestEnvironment.h"
#include "X11Session.h"

#include "StyleManager.h"
#include "Unit1.h"
#include "identity.h"

#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QFontInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QVersionNumber>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// The startup token that the tests are started with, as a desktop's launcher starts the program.
constexpr char launchToken[] = "quelmarin-test-launch_TIME0";

// A Wayland client cannot place its windows: where one goes is the compositor's choice.
bool programPlacesWindows()
{
    return QGuiApplication::platformName() != QLatin1String("wayland");
}

} // namespace

class TstWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithTheFormsTexts_data();
    void startsWithTheFormsTexts();
    void startsAsDesigned();
    void fontsFallBackToCjkFaces();
    void keyboardOrder();
    void paneShowsItsFocus();
    void viewShowsTheAccountsQrInThePane_data();
    void viewShowsTheAccountsQrInThePane();
    void viewAgainReloadsAndANewIdReplaces();
    void doubleClickEmptiesTheField_data();
    void doubleClickEmptiesTheField();
    void enterStartsNoLookup();
    void updateOpensTheLinkInTheDesktopBrowser();
    void versionFieldDrivesCaptionAndUpdateLink_data();
    void versionFieldDrivesCaptionAndUpdateLink();
    void tabsAndAboutLabelRunNoHandler();
    void statusBarShowsNothing_data();
    void statusBarShowsNothing();
    void missingStyleShowsOneCloseBox();

    void menusDrawOnTheScreen_data();
    void menusDrawOnTheScreen();
    void paneMenuOpensAtThePointer();

    void noGlDriverIsLoaded();
    void iconSizesOnTheXServer();
    void formStaysWholeInALargerWindow_data();
    void formStaysWholeInALargerWindow();
    void qtDrawsNoMaximizeButton();

private:
    void createForm(const QString &version = {});

    QrServer server;
    // What the desktop's URL handler was asked to open since the test began.
    QList<QUrl> opened() const;
    qsizetype launchesBefore = 0;
};

void TstWindow::createForm(const QString &version)
{
    openForm1(version);
}

QList<QUrl> TstWindow::opened() const
{
    QList<QUrl> urls;
    for (const DesktopLaunch &launch : desktopLaunches().mid(launchesBefore))
        urls << QUrl(launch.arguments);
    return urls;
}

void TstWindow::init()
{
    launchesBefore = desktopLaunches().size();
    server.forget();
    createForm();
}

void TstWindow::cleanup()
{
    closeForm1();
}

void TstWindow::startsWithTheFormsTexts_data()
{
    QTest::addColumn<QString>("control"); // its name; the window's own text is its caption
    QTest::addColumn<QString>("text");
    QTest::newRow("caption") << "TForm1" << "Quelmarin" WINDOW_VERSION;
    QTest::newRow("first tab") << "TabSheet1" << "Quelmarin";
    QTest::newRow("second tab") << "TabSheet2" << "关于";
    QTest::newRow("prompt") << "Label1" << "请输入微信公众号：";
    QTest::newRow("account field") << "Edit1" << "quorblentix";
    QTest::newRow("view") << "Button_Stop" << "查看";
    QTest::newRow("update") << "Button1" << "软件更新";
    QTest::newRow("exit") << "Button2" << "退出";
    QTest::newRow("publisher") << "Label2" << QStringView(core::PublisherHost).toString();
    QTest::newRow("version field") << "Edit_SoftVer" << WINDOW_VERSION;
}

void TstWindow::startsWithTheFormsTexts()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    if (control == QLatin1String("TForm1")) {
        QCOMPARE(Form1->windowTitle(), text);
    } else if (control.startsWith(QLatin1String("TabSheet"))) {
        const int at = Form1->PageControl1->indexOf(Form1->PageControl1->findChild<QWidget *>(control));
        QVERIFY2(at >= 0, qPrintable(control));
        QCOMPARE(Form1->PageControl1->tabText(at), text);
    } else {
        const QObject *widget = Form1->findChild<QObject *>(control);
        QVERIFY2(widget, qPrintable(control));
        QCOMPARE(widget->property("text").toString(), text);
    }
}

void TstWindow::startsAsDesigned()
{
    QCOMPARE(core::ProductCode, u"Morlaven");
    QCOMPARE(core::ProductTitle, u"Quelmarin");
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
    QCOMPARE(Form1->Label2->textFormat(), Qt::PlainText);
    QCOMPARE(Form1->Label2->textInteractionFlags(), Qt::NoTextInteraction);
    QVERIFY(Form1->Label2->width() >= Form1->Label2->fontMetrics().horizontalAdvance(Form1->Label2->text()));
    QCOMPARE(Form1->Label2->pos(), QPoint(201, 128));

    // Blank pane: nothing looked up, one colour throughout.
    QTRY_COMPARE(Form1->WebBrowser1->url(), TWebBrowser::blankUrl());
    const QImage blank = grabPane();
    QVERIFY(!blank.isNull());
    for (int y = 0; y < blank.height(); y += 7)
        for (int x = 0; x < blank.width(); x += 7)
            QCOMPARE(blank.pixel(x, y), blank.pixel(0, 0));

    QVERIFY(Form1->StatusBar1->currentMessage().isEmpty());
    QVERIFY(Form1->Edit_SoftVer->isHidden());
    QCOMPARE(Form1->Edit1->maxLength(), std::numeric_limits<int>::max());

    // Fixed size, no maximise, centred on the screen.
    QCOMPARE(Form1->size(), QSize(497, 592));
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    const Qt::WindowFlags flags = Form1->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    if (programPlacesWindows()) {
        const QPoint offCentre = Form1->geometry().center() - Form1->screen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, qPrintable(QString::number(offCentre.manhattanLength())));
    }

    for (QPushButton *button : {Form1->Button_Stop, Form1->Button1, Form1->Button2})
        QVERIFY(!button->isDefault() && !button->autoDefault());
}

void TstWindow::fontsFallBackToCjkFaces()
{
    const QStringList cjkFaces = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                  QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
    const QFontInfo window(Form1->Label1->font());
    QVERIFY2(cjkFaces.contains(window.family()), qPrintable(window.family()));
    QCOMPARE(window.pixelSize(), 13);
    const QFontInfo about(Form1->Label2->font());
    QVERIFY2(cjkFaces.contains(about.family()), qPrintable(about.family()));
    QCOMPARE(about.pixelSize(), 21);
}

void TstWindow::keyboardOrder()
{
    QApplication::setActiveWindow(Form1);
    Form1->PageControl1->tabBar()->setFocus();
    QTRY_VERIFY(Form1->PageControl1->tabBar()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->Button_Stop);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->Edit1);

    Form1->Button2->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != Form1->Edit_SoftVer);
    QVERIFY(Form1->Edit_SoftVer->isHidden());
}

void TstWindow::paneShowsItsFocus()
{
    QApplication::setActiveWindow(Form1);
    QVERIFY(waitUntil([] { return Form1->WebBrowser1->focusProxy() != nullptr; }));
    const auto edge = [] {
        const QImage pane = grabPane();
        return pane.isNull() ? QColor() : pane.pixelColor(0, pane.height() / 2);
    };
    const QColor highlight = Form1->WebBrowser1->palette().color(QPalette::Highlight);
    Form1->Edit1->setFocus();
    QTRY_VERIFY(Form1->Edit1->hasFocus());
    QTRY_VERIFY(edge().isValid() && edge() != highlight);
    Form1->WebBrowser1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(Form1->WebBrowser1->focusProxy()->hasFocus());
    QTRY_COMPARE(edge(), highlight);
    Form1->Edit1->setFocus();
    QTRY_VERIFY(edge() != highlight);
}

void TstWindow::viewShowsTheAccountsQrInThePane_data()
{
    QTest::addColumn<bool>("retype");
    QTest::addColumn<QString>("id");
    QTest::newRow("default") << false << QStringLiteral("quorblentix");
    QTest::newRow("empty") << true << QString();
    QTest::newRow("changed") << true << QStringLiteral("gh_0123abc");
}

void TstWindow::viewShowsTheAccountsQrInThePane()
{
    QFETCH(bool, retype);
    QFETCH(QString, id);
    if (retype)
        typeIntoEdit1(id);

    clickView();
    waitForPane([&] { return server.lookups().size() == 1; });
    QCOMPARE(server.lookups().size(), 1);
    QCOMPARE(server.lookups().first(), QUrl(QStringView(core::LookupPrefix).toString() + id));
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=") + id), QStringLiteral("username=") + id);
    QCOMPARE(server.usernames().last(), id);
    QVERIFY(Form1->StatusBar1->currentMessage().isEmpty());
    QCOMPARE(Form1->Edit1->text(), id);
}

void TstWindow::viewAgainReloadsAndANewIdReplaces()
{
    const qsizetype served = server.usernames().size();
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=quorblentix")), QStringLiteral("username=quorblentix"));
    clickView();
    waitForPane([&] { return server.usernames().size() == served + 2; });
    QCOMPARE(server.usernames().size(), served + 2);
    QCOMPARE(server.lookups().size(), 2);
    QCOMPARE(server.lookups().at(0), server.lookups().at(1));

    typeIntoEdit1(QStringLiteral("second_account"));
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=second_account")), QStringLiteral("username=second_account"));
    QCOMPARE(server.lookups().size(), 3);
}

void TstWindow::doubleClickEmptiesTheField_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << QStringLiteral("quorblentix");
    QTest::newRow("words and signs") << QStringLiteral("a b&c#d %20");
    QTest::newRow("chinese") << QStringLiteral("微信 公众号");
    QTest::newRow("already empty") << QString();
}

void TstWindow::doubleClickEmptiesTheField()
{
    QFETCH(QString, text);
    Form1->Edit1->setText(text);
    QTest::mouseDClick(Form1->Edit1, Qt::LeftButton);
    QCOMPARE(Form1->Edit1->text(), QString());

    // A lookup that the double-click started would reach the fixture before another, asked
    // for after it on the pane's own profile, has loaded.
    const QUrl after(QStringView(core::LookupPrefix).toString() + QStringLiteral("after-the-double-click"));
    const auto others = [&] {
        QList<QUrl> lookups = server.lookups();
        lookups.removeAll(after);
        return lookups;
    };
    QWebEnginePage later(Form1->WebBrowser1->profile());
    bool loaded = false;
    connect(&later, &QWebEnginePage::loadFinished, this, [&] { loaded = true; });
    later.load(after);
    QVERIFY2(waitUntil([&] { return loaded || !others().isEmpty(); }),
             "a lookup asked for after the double-click never loaded");
    QVERIFY2(others().isEmpty(), qPrintable(QStringLiteral("the double-click looked up ") + others().value(0).toString()));
    QCOMPARE(Form1->WebBrowser1->url(), TWebBrowser::blankUrl());
    server.forget();

    // Had the double-click loaded anything, it would come before this lookup.
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=")), QStringLiteral("username="));
    QCOMPARE(server.lookups(), QList<QUrl>{QUrl(QStringView(core::LookupPrefix).toString())});
}

void TstWindow::enterStartsNoLookup()
{
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    QTest::keyClick(Form1->Edit1, Qt::Key_Enter);
    QTest::qWait(500);
    QVERIFY(server.lookups().isEmpty());
    QCOMPARE(Form1->WebBrowser1->url(), TWebBrowser::blankUrl());

    typeIntoEdit1(QStringLiteral("after_enter"));
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=after_enter")), QStringLiteral("username=after_enter"));
    QCOMPARE(server.lookups().size(), 1);
}

void TstWindow::updateOpensTheLinkInTheDesktopBrowser()
{
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QTRY_COMPARE(opened(), QList<QUrl>{QUrl(QStringView(core::UpdatePrefix).toString() + QStringLiteral("Morlaven" WINDOW_VERSION))});
    QCOMPARE(opened().first().scheme(), QStringLiteral("https"));
    QCOMPARE(opened().first().query(), QStringLiteral("v=Morlaven" WINDOW_VERSION));

    // The handler, and with it the browser, gets the environment the program was started
    // with: not what the program set for its own engine and drawing.
    QVERIFY(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    const auto comparable = [](QStringList environment) {
        environment.removeIf([](const QString &variable) {
            return variable.startsWith(QLatin1String("PWD=")) || variable.startsWith(QLatin1String("OLDPWD="))
                || variable.startsWith(QLatin1String("SHLVL=")) || variable.startsWith(QLatin1String("_="))
                || variable.startsWith(QLatin1String("DESKTOP_STARTUP_ID="))
                || variable.startsWith(QLatin1String("XDG_ACTIVATION_TOKEN="));
        });
        environment.sort();
        return environment;
    };
    // All but the desktop's startup token, which main() below gives the tests as a launcher
    // does: that names the program's own start.
    const QStringList launched = desktopLaunches().last().environment;
    QVERIFY(startEnvironment().contains(QStringLiteral("DESKTOP_STARTUP_ID=") + QLatin1String(launchToken)));
    for (const QLatin1String token : {QLatin1String("DESKTOP_STARTUP_ID="), QLatin1String("XDG_ACTIVATION_TOKEN=")}) {
        const auto handed = std::find_if(launched.cbegin(), launched.cend(),
                                         [&](const QString &variable) { return variable.startsWith(token); });
        if (handed != launched.cend())
            QFAIL(qPrintable(QStringLiteral("the handler got ") + *handed));
    }
    // Qt on Wayland takes the token from XDG_ACTIVATION_TOKEN alone.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray(launchToken));
    QCOMPARE(comparable(launched), comparable(startEnvironment()));

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QTRY_COMPARE(opened().size(), 2);
    QCOMPARE(opened().at(1), opened().at(0));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Quelmarin" WINDOW_VERSION));
    QVERIFY(server.lookups().isEmpty());
    QVERIFY(Form1->isVisible());
}

void TstWindow::versionFieldDrivesCaptionAndUpdateLink_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("link"); // handed to the desktop, after the update prefix
    QTest::newRow("other version") << "2.7.1" << "Quelmarin2.7.1" << "Morlaven2.7.1";
    // The field's text goes in as it is, spaces and all.
    QTest::newRow("with spaces") << " 2.7.1 " << "Quelmarin 2.7.1 " << "Morlaven%202.7.1%20";
}

void TstWindow::versionFieldDrivesCaptionAndUpdateLink()
{
    QFETCH(QString, version);
    QFETCH(QString, caption);
    QFETCH(QString, link);
    closeForm1();
    createForm(version);
    QCOMPARE(Form1->windowTitle(), caption);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QVERIFY2(waitUntil([&] { return !opened().isEmpty(); }), "the update link was never opened");
    QCOMPARE(desktopLaunches().last().arguments, QStringView(core::UpdatePrefix).toString() + link);
    QVERIFY(Form1->Edit_SoftVer->isHidden());
}

void TstWindow::tabsAndAboutLabelRunNoHandler()
{
    QTabBar *tabs = Form1->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet2);
    QVERIFY(Form1->Label2->isVisible());
    QTest::mouseClick(Form1->Label2, Qt::LeftButton);
    QTest::mouseDClick(Form1->Label2, Qt::LeftButton);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
    QTest::qWait(300);

    QCOMPARE(Form1->windowTitle(), QStringLiteral("Quelmarin" WINDOW_VERSION));
    QCOMPARE(Form1->Edit1->text(), QStringLiteral("quorblentix"));
    QVERIFY(server.lookups().isEmpty());
    QVERIFY(opened().isEmpty());
    QVERIFY(Form1->StatusBar1->currentMessage().isEmpty());
}

void TstWindow::statusBarShowsNothing_data()
{
    QTest::addColumn<QString>("id"); // looked up first, when not null
    QTest::addColumn<QString>("shows"); // "qr", "loading" or "loaded"
    QTest::newRow("at start") << QString() << QString();
    QTest::newRow("after a lookup") << QStringLiteral("quorblentix") << QStringLiteral("qr");
    QTest::newRow("while a lookup loads") << QStringLiteral("slow_account") << QStringLiteral("loading");
    QTest::newRow("after a lookup with no page") << QStringLiteral("nocontent") << QStringLiteral("loaded");
}

void TstWindow::statusBarShowsNothing()
{
    QFETCH(QString, id);
    QFETCH(QString, shows);
    if (shows == QLatin1String("qr")) {
        showQr(id);
    } else if (!id.isNull()) {
        QSignalSpy loads(Form1->WebBrowser1, &QWebEngineView::loadFinished);
        Form1->Edit1->setText(id);
        clickView();
        QVERIFY2(waitUntil([&] { return shows == QLatin1String("loading") ? !server.lookups().isEmpty() : !loads.isEmpty(); }),
                 "the lookup never got so far");
    }

    // Whatever it shows comes from the form, not from showMessage().
    QCOMPARE(Form1->StatusBar1->currentMessage(), QString());
    QStringList texts;
    for (const QWidget *child : Form1->StatusBar1->findChildren<QWidget *>()) {
        const QString text = child->property("text").toString();
        if (child->isVisibleTo(Form1) && !text.isEmpty())
            texts << QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') + text;
    }
    QVERIFY2(texts.isEmpty(), qPrintable(QStringLiteral("the status bar holds ") + texts.join(QStringLiteral(", "))));
    // What the user sees there: the style's plain background and nothing on it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QImage bar = grabShown(Form1->StatusBar1);
    QCOMPARE(bar.size(), Form1->StatusBar1->size() * Form1->devicePixelRatio());
    QSet<QRgb> colours;
    for (int y = 0; y < bar.height(); ++y)
        for (int x = 0; x < bar.width(); ++x)
            colours << bar.pixel(x, y);
    QVERIFY2(colours.size() == 1, qPrintable(QStringLiteral("%1 colours in the status bar").arg(colours.size())));
}

void TstWindow::missingStyleShowsOneCloseBox()
{
    const QString sheet = qApp->styleSheet();
    QStringList boxes;
    QTimer::singleShot(0, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            QStringList buttons;
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            boxes << box->text() + QLatin1Char('|') + buttons.join(QLatin1Char(','));
            QVERIFY(box->standardButtons() == QMessageBox::Close);
            QTest::mouseClick(box->button(QMessageBox::Close), Qt::LeftButton);
        }
    });
    QVERIFY(!TStyleManager::TrySetStyle(QStringLiteral("No Such Style"), true));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(QStringLiteral("Style 'No Such Style' not found|")), qPrintable(boxes.first()));
    QCOMPARE(qApp->styleSheet(), sheet);

    QVERIFY(!TStyleManager::TrySetStyle(QStringLiteral("No Such Style"), false));
    QCOMPARE(qApp->styleSheet(), sheet);
}

// The colour that most of the picture shows.
static QRgb mostCommonColour(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    return std::max_element(counts.cbegin(), counts.cend()).key();
}

void TstWindow::menusDrawOnTheScreen_data()
{
    QTest::addColumn<QString>("menu");
    QTest::newRow("pane") << QStringLiteral("pane");
    QTest::newRow("account field") << QStringLiteral("field");
}

// What the X server shows of each menu, not what the menu drew for itself: a menu can paint
// right and still reach the screen as a black box.
// Where the picture part shows whole in the picture screen; nothing when it does not.
static std::optional<QPoint> findPart(const QImage &screen, const QImage &part)
{
    const QImage whole = screen.convertToFormat(QImage::Format_RGB32);
    const QImage wanted = part.convertToFormat(QImage::Format_RGB32);
    const auto rowAt = [](const QImage &image, int x, int y) { return reinterpret_cast<const QRgb *>(image.constScanLine(y)) + x; };
    const qsizetype rowBytes = qsizetype(wanted.width()) * sizeof(QRgb);
    for (int y = 0; y + wanted.height() <= whole.height(); ++y) {
        for (int x = 0; x + wanted.width() <= whole.width(); ++x) {
            int row = 0;
            while (row < wanted.height() && memcmp(rowAt(whole, x, y + row), rowAt(wanted, 0, row), rowBytes) == 0)
                ++row;
            if (row == wanted.height())
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// The pixels that are not the background, in black on white, cut to where there are any.
static QImage inkOf(const QImage &image, QRgb background)
{
    QImage ink(image.size(), QImage::Format_RGB32);
    QRect used;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inked = (image.pixel(x, y) | 0xff000000) != (background | 0xff000000);
            ink.setPixel(x, y, inked ? 0xff000000 : 0xffffffff);
            if (inked)
                used |= QRect(x, y, 1, 1);
        }
    return ink.copy(used);
}

// One character as a face draws it, in the font's size.
static QImage glyphInk(const QString &character, QFont font, const QString &family)
{
    font.setFamilies({family});
    const QFontMetrics metrics(font);
    QImage image(metrics.height() * 2, metrics.height() * 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(metrics.height() / 2, metrics.height() / 2 + metrics.ascent()), character);
    painter.end();
    return inkOf(image, 0xffffffff);
}

void TstWindow::menusDrawOnTheScreen()
{
    QFETCH(QString, menu);
    // On X11 the X server holds the screen; a Wayland compositor of the tests' own draws its
    // screen into an X display, which a client can read.
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    const QByteArray screenDisplay = wayland ? qgetenv("SCREEN_DISPLAY") : QByteArray();
    if (wayland && screenDisplay.isEmpty())
        QSKIP("the compositor's screen is read from the X display it draws into (tests/wayland_session.sh)");
    if (!wayland && QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("only an X server or a compositor of the tests' own lets a client read the screen back");
    // The compositor's pointer, which it draws and which would light an entry, goes to its
    // panel in the top-left corner, where no window of the program lies.
    if (wayland)
        X11Session(screenDisplay).moveTo(QPoint(0, 0));
    QMenu *shown = nullptr;
    if (menu == QLatin1String("pane")) {
        showQr(QStringLiteral("quorblentix"));
        shown = openPaneMenu();
    } else {
        // A right-click, which makes the field's own menu: through the X server where there is
        // one; a Wayland client cannot tell the compositor where the pointer goes.
        const QPoint inField = Form1->Edit1->rect().center();
        if (wayland) {
            QTest::mouseMove(Form1->windowHandle(), Form1->Edit1->mapTo(Form1, inField));
            QTest::mouseClick(Form1->windowHandle(), Qt::RightButton, {}, Form1->Edit1->mapTo(Form1, inField));
        } else {
            X11Session().click(Form1->Edit1->mapToGlobal(inField), 3);
        }
        waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *m = qobject_cast<QMenu *>(widget); m && m->isVisible())
                    shown = m;
            }
            return shown != nullptr;
        });
    }
    QVERIFY2(shown, "no menu opened");
    const auto close = qScopeGuard([&] { shown->close(); });
    QVERIFY(QTest::qWaitForWindowExposed(shown));

    // What the menu drew: its background, with its entries on it.
    const QImage drawn = shown->grab().toImage();
    const QRgb background = mostCommonColour(drawn);
    X11Session x11(screenDisplay);
    QImage screen;
    if (wayland) {
        // Where the compositor put the menu, only its picture tells: found there whole.
        std::optional<QPoint> found;
        waitUntil([&] { return (found = findPart(x11.grab(QRect(QPoint(), x11.screenSize())), drawn)).has_value(); }, 2000);
        QVERIFY2(found, "the compositor's screen shows the menu nowhere as the menu drew it");
        screen = x11.grab(QRect(*found, drawn.size()));
    } else {
        waitUntil([&] {
            screen = x11.grab(shown->geometry());
            return mostCommonColour(screen) == background;
        }, 2000);
    }
    QVERIFY(!screen.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            colours << (screen.pixel(x, y) | 0xff000000);
    QVERIFY2(colours.size() > 1, qPrintable(QStringLiteral("the screen shows the menu as a box of one colour, %1")
                                                 .arg(QColor(*colours.cbegin()).name())));
    QCOMPARE(QColor(mostCommonColour(screen)).name(), QColor(background).name());

    // Its Chinese in Chinese glyph forms, whatever the locale: each character whose forms
    // differ shows on the screen as the simplified Chinese face draws it, not the Japanese
    // (in the items that are drawn plainly: a disabled one is drawn embossed).
    const QImage screenInk = inkOf(screen, background);
    // The form's own face where the menu takes the form's font (the field's), else the one
    // the program prefers for Chinese.
    QString chineseFace = QFontInfo(shown->font()).family();
    if (!chineseFace.endsWith(QLatin1String(" CJK SC")))
        chineseFace = QStringLiteral("Noto Sans CJK SC");
    const QString japaneseFace = chineseFace.chopped(2) + QLatin1String("JP");
    QString compared;
    for (const QAction *action : shown->actions()) {
        for (const QChar character : action->isEnabled() ? action->text() : QString()) {
            if (character.script() != QChar::Script_Han || compared.contains(character))
                continue;
            const QImage chinese = glyphInk(character, shown->font(), chineseFace);
            const QImage japanese = glyphInk(character, shown->font(), japaneseFace);
            if (chinese == japanese)
                continue;
            compared += character;
            QVERIFY2(findPart(screenInk, chinese), qPrintable(QStringLiteral("%1 is not drawn in its Chinese form").arg(character)));
            QVERIFY2(!findPart(screenInk, japanese), qPrintable(QStringLiteral("%1 is drawn in its Japanese form").arg(character)));
        }
    }
    QVERIFY2(!compared.isEmpty(), "no character of the menu has a Japanese form of its own");
    qInfo("compared the Chinese and Japanese forms of %s", qPrintable(compared));
}

// A right-click beside the code, on the pane's dark space: the menu, which the pane asks for
// on the code, opens at the pointer all the same, with its first item chosen.
void TstWindow::paneMenuOpensAtThePointer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the pointer is moved through the X server");
    showQr(QStringLiteral("quorblentix"));
    const QPoint beside = Form1->WebBrowser1->mapToGlobal(QPoint(20, 20));
    X11Session().click(beside, 3);
    QMenu *shown = nullptr;
    QVERIFY2(waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(widget); m && m->isVisible())
                shown = m;
        return shown != nullptr;
    }), "no menu opened");
    const auto close = qScopeGuard([&] { shown->close(); });
    // Its corner at the pointer, give or take the few pixels by which the style lays its frame.
    const QPoint offset = beside - shown->geometry().topLeft();
    QVERIFY2(shown->geometry().contains(beside) && offset.manhattanLength() <= 8,
             qPrintable(QStringLiteral("the menu opens %1, %2 from the pointer").arg(offset.x()).arg(offset.y())));
    QVERIFY(shown->activeAction());
    QCOMPARE(shown->activeAction()->text(), QStringLiteral("保存图片(&S)…"));
}

// Mapped files of the process tree that belong to a GL, EGL or Vulkan driver, or to the
// parts of Qt that load one. The dispatch libraries that Qt links (libEGL, libGLX,
// libOpenGL), the Vulkan loader and libgbm, which Qt WebEngine 6.8 links, load no driver
// by themselves.
static QStringList mappedGlDrivers(qint64 root)
{
    static const QStringList driverParts = {
        QStringLiteral("/dri/"), QStringLiteral("/gbm/"), QStringLiteral("_mesa."), QStringLiteral("libglapi."),
        QStringLiteral("libvulkan_"), QStringLiteral("libnvidia"), QStringLiteral("EglClientHwIntegration"),
        QStringLiteral("wayland-egl"), QStringLiteral("xcb-egl-integration"), QStringLiteral("xcb-glx-integration")};
    QStringList found;
    for (const qint64 pid : processTree(root)) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
            if (line.contains('/') && !found.contains(path)
                && std::any_of(driverParts.cbegin(), driverParts.cend(), [&](const QString &part) { return path.contains(part); }))
                found << path;
        }
    }
    return found;
}

void TstWindow::noGlDriverIsLoaded()
{
    // Once a QR code is on screen, everything that draws it is up.
    showQr(QStringLiteral("quorblentix"));
    QCOMPARE(mappedGlDrivers(QCoreApplication::applicationPid()).join(QLatin1String(", ")), QString());
}

// What a window manager or task switcher reads of the window's icon.
void TstWindow::iconSizesOnTheXServer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the icon sizes are read from the X server");
    X11Session x11;
    QList<QSize> sizes;
    QVERIFY2(waitUntil([&] {
        for (const X11Session::TopLevel &window : x11.mappedWindowsOf(QCoreApplication::applicationPid()))
            if (window.id == Form1->winId())
                sizes = window.iconSizes;
        return !sizes.isEmpty();
    }), "the window has no icon on the X server");
    for (const QSize size : {QSize(16, 16), QSize(48, 48), QSize(256, 256)})
        QVERIFY2(sizes.contains(size), qPrintable(QStringLiteral("no %1 x %2 image").arg(size.width()).arg(size.height())));
}

void TstWindow::formStaysWholeInALargerWindow_data()
{
    QTest::addColumn<QString>("forced"); // "maximized", "full screen", or "stretched" from outside
    QTest::newRow("maximized") << QStringLiteral("maximized");
    QTest::newRow("full screen") << QStringLiteral("full screen");
    QTest::newRow("stretched") << QStringLiteral("stretched");
}

// However the desktop makes the window larger, the form shows whole, at its size, and
// nowhere but in the middle of the window.
void TstWindow::formStaysWholeInALargerWindow()
{
    QFETCH(QString, forced);
    const QSize form(497, 592);
    if (forced == QLatin1String("stretched")) {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("only an X server lets another client size the window");
        const QSize larger(800, 700);
        X11Session().resize(Form1->winId(), larger);
        QVERIFY2(waitUntil([&] { return Form1->size() == larger; }, 5000),
                 qPrintable(QStringLiteral("the window stayed %1 x %2").arg(Form1->width()).arg(Form1->height())));
    } else {
        // Qt 6.4 answers a Wayland compositor's maximized size with the window's own, which
        // the compositor takes for a protocol error; it draws no title bar to maximize from.
        if (QGuiApplication::platformName() == QLatin1String("wayland") && QLibraryInfo::version() < QVersionNumber(6, 5))
            QSKIP("Qt 6.4 cannot be maximized on Wayland without a protocol error, and offers no way to");
        Form1->setWindowState(forced == QLatin1String("maximized") ? Qt::WindowMaximized : Qt::WindowFullScreen);
        QVERIFY2(waitUntil([&] { return Form1->windowState() == Qt::WindowNoState && Form1->size() == form; }, 5000),
                 qPrintable(QStringLiteral("the window stayed %1 x %2, state %3")
                                .arg(Form1->width()).arg(Form1->height()).arg(int(Form1->windowState()))));
    }
    // The form's controls span its whole size, in the middle of the window.
    QRect controls;
    for (const QWidget *control : Form1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!control->isWindow())
            controls |= control->geometry();
    QCOMPARE(controls.size(), form);
    QCOMPARE(controls.center(), Form1->rect().center());
}

void TstWindow::qtDrawsNoMaximizeButton()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("on X11 the window manager draws the frame, from the flags and sizes that startsAsDesigned checks");
    // Where the compositor leaves the frame to the client, Qt 6.4's own title bar has a
    // maximize button whatever the window's flags and sizes say. It draws that title bar only
    // with a GL client buffer integration, which the program does without.
    if (QLibraryInfo::version() >= QVersionNumber(6, 5))
        QSKIP("Qt 6.5 and later draw their own title bar in software too, with a maximize button that "
              "the window's flags do not take away");
    QCOMPARE(Form1->windowHandle()->frameMargins(), QMargins());
}

int main(int argc, char *argv[])
{
    // Wayland's own name for it too, where Qt would not read it, to see it kept from the
    // programs that the window starts; on Wayland, the old name alone, to see it reach Qt.
    qputenv("DESKTOP_STARTUP_ID", launchToken);
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", launchToken);
    const auto app = startApplication(argc, argv);
    TstWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window.moc"
