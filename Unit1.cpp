#include "Unit1.h"

#include "ImageSaver.h"
#include "ProcessSetup.h"
#include "QrPaneMenu.h"
#include "identity.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QUrl>

#include <algorithm>

TForm1 *Form1 = nullptr;

// The form's fonts are 宋体 in pixel sizes, neither of which a .ui file can say fully:
// 宋体 ships with Chinese Windows only, so the nearest CJK faces stand in elsewhere.
// (Qt's own family fallback would go to fontconfig's default Latin face first.)
static QString formFamily()
{
    static const QString family = [] {
        const QStringList faces = {QStringLiteral("宋体"), QStringLiteral("SimSun"),
                                   QStringLiteral("NSimSun"), QStringLiteral("Noto Serif CJK SC"),
                                   QStringLiteral("Noto Sans CJK SC")};
        for (const QString &face : faces) {
            if (QFontDatabase::hasFamily(face))
                return face;
        }
        return faces.first();
    }();
    return family;
}

static void setFormFont(QWidget *widget, int pixels)
{
    QFont font = widget->font();
    font.setFamily(formFamily());
    font.setPixelSize(pixels);
    widget->setFont(font);
}

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    // The pane's renderer starts as the pane is built, and comes up while the rest of the
    // window is built and shown.
    setupUi(this);
    // The form's keyboard order, from the tab bar, which the form cannot name. The host on the
    // second tab takes the focus too, so that a screen reader reaches it and reads it.
    setTabOrder(PageControl1->tabBar(), Label2);
    setTabOrder(Label2, Button_Stop);
    setTabOrder(Button_Stop, Edit1);
    setTabOrder(Edit1, WebBrowser1);
    setTabOrder(WebBrowser1, Button2);
    setTabOrder(Button2, Button1);

    setFormFont(this, 13);
    setFormFont(Label2, 21);
    // The host is set at build time; the label grows to fit it, as an auto-sized label does.
    Label2->setText(QStringView(core::PublisherHost).toString());
    Label2->adjustSize();

    // The form's own icon is its small one. Title bars and task switchers that show it larger
    // take the larger sizes that the program ships, rather than scaling that one up.
    QIcon icon = windowIcon();
    icon.addFile(QStringLiteral(":/icons/quelmarin-48.png"));
    icon.addFile(QStringLiteral(":/icons/quelmarin-256.png"));
    setWindowIcon(icon);

    // Fixed size, minimise but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    const QRect available = screen()->availableGeometry();
    const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), available);
    // Larger than the screen (at 2x on a small one, say), the window goes to its top left
    // instead, frame and all: its title bar stays on the screen.
    if (available.contains(centred))
        setGeometry(centred);
    else
        move(std::max(centred.left(), available.left()), std::max(centred.top(), available.top()));

    // The version field is data, not a control. As a window of its own that is never shown
    // it stays out of the Tab order and out of what assistive technology is told of.
    Edit_SoftVer->setWindowFlag(Qt::Window);

    new QrPaneMenu(WebBrowser1, new ImageSaver(WebBrowser1->profile(), this));

    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button_Stop, &QPushButton::clicked, this, &TForm1::Button_StopClick);
    // A lookup is coming: the connection it needs may have closed since the window opened.
    connect(Edit1, &QLineEdit::textEdited, WebBrowser1, &TWebBrowser::warmUp);
    Edit1->installEventFilter(this);
    for (QPushButton *button : {Button_Stop, Button2, Button1})
        button->installEventFilter(this);
}

TForm1::~TForm1() = default;

// Enter presses a focused button, as Space does and as on Windows. Qt does that only for a
// dialog's buttons or a default one, and the form has none: Enter elsewhere does nothing.
static bool pressedByEnter(QPushButton *button, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (!key->isAutoRepeat())
        button->click();
    return true;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    for (QPushButton *button : {Button_Stop, Button2, Button1})
        if (watched == button && pressedByEnter(button, event))
            return true;
    if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        Edit1DblClick();
    if (watched == Edit1 && event->type() == QEvent::FocusIn)
        WebBrowser1->warmUp();
    return QWidget::eventFilter(watched, event);
}

// The window has a fixed size, but some desktops make it larger all the same: Qt 6.5's own
// Wayland title bar has a maximize button whatever the window's flags, window menus offer
// full screen, and tiling window managers stretch every window. A maximized or full-screen
// window goes back to its normal state; one that is stretched anyway shows the form whole, in
// its middle.
void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        QMetaObject::invokeMethod(this, [this] {
            setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        }, Qt::QueuedConnection);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize spare = (size() - minimumSize()).expandedTo(QSize(0, 0));
    const QPoint offset(spare.width() / 2, spare.height() / 2);
    for (QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!control->isWindow())
            control->move(control->pos() + offset - formOffset);
    formOffset = offset;
}

void TForm1::FormCreate()
{
    core::ProductCode = u"Morlaven";
    core::ProductTitle = core::Title;
    Form1->setWindowTitle(
        QStringView(core::MakeCaption(core::ProductTitle, Edit_SoftVer->text().toStdU16String())).toString());
}

void TForm1::Button2Click()
{
    close();
}

// Opens the link with the desktop's handler for it, which gets the environment the
// program was started with, not what the program set for itself.
static void openWithDesktop(const QUrl &url)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QProcess handler;
    handler.setProgram(QStringLiteral("xdg-open"));
    handler.setArguments({url.toString(QUrl::FullyEncoded)});
    handler.setProcessEnvironment(userEnvironment());
    handler.startDetached();
#else
    QDesktopServices::openUrl(url);
#endif
}

void TForm1::Button1Click()
{
    const auto link = core::MakeUpdateLink(core::ProductCode, Edit_SoftVer->text().toStdU16String());
    openWithDesktop(QUrl(QStringView(link).toString()));
}

void TForm1::Button_StopClick()
{
    const QString id = Edit1->text();
    const auto link = core::MakeLookupLink(id.toStdU16String());
    WebBrowser1->Navigate(QUrl(QStringView(link).toString()), id);
}

void TForm1::Edit1DblClick()
{
    Edit1->clear();
}
