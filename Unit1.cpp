#include "Unit1.h"

#include "ImageSaver.h"
#include "ProcessSetup.h"
#include "QrPaneMenu.h"
#include "identity.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QUrl>

TForm1 *Form1 = nullptr;

QAccessibleInterface *TGroupBox::accessible(const QString &classname, QObject *object)
{
    if (classname != QLatin1String("TGroupBox") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
}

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
    // The form's keyboard order, from the tab bar, which the form cannot name.
    setTabOrder(PageControl1->tabBar(), Button_Stop);
    setTabOrder(Button_Stop, Edit1);
    setTabOrder(Edit1, WebBrowser1);
    setTabOrder(WebBrowser1, Button2);
    setTabOrder(Button2, Button1);

    setFormFont(this, 13);
    setFormFont(Label2, 21);
    // The host is set at build time; the label grows to fit it, as an auto-sized label does.
    Label2->setText(QStringView(core::PublisherHost).toString());
    Label2->adjustSize();

    // Fixed size, minimise but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));

    // The version field is data, not a control. As a window of its own that is never shown
    // it stays out of the Tab order and out of what assistive technology is told of.
    Edit_SoftVer->setWindowFlag(Qt::Window);

    WebBrowser1->installEventFilter(this);
    new QrPaneMenu(WebBrowser1, new ImageSaver(WebBrowser1->profile(), this));

    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button_Stop, &QPushButton::clicked, this, &TForm1::Button_StopClick);
    // A lookup is coming: the connection it needs may have closed since the window opened.
    connect(Edit1, &QLineEdit::textEdited, WebBrowser1, &TWebBrowser::warmUp);
    Edit1->installEventFilter(this);
}

TForm1::~TForm1() = default;

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        Edit1DblClick();
    if (watched == Edit1 && event->type() == QEvent::FocusIn)
        WebBrowser1->warmUp();
    // The engine is still setting a new surface up when it is added: place it once it is done.
    if (watched == WebBrowser1 && event->type() == QEvent::ChildAdded)
        QMetaObject::invokeMethod(this, &TForm1::placePaneSurface, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// The engine draws the pane on a surface of its own, which takes the keyboard focus for it.
// It makes a new one whenever the page gets a new renderer, and that one joins the end of
// the window's Tab order, the pane with it, after "软件更新": put both back where the form
// has the pane (the form gives the pane a Tab focus policy for that; the focus itself goes
// on to the surface), and give the surface the pane's name, which is what a screen reader
// says when the focus reaches the pane.
void TForm1::placePaneSurface()
{
    QWidget *surface = WebBrowser1->focusProxy();
    if (!surface)
        return;
    surface->setAccessibleName(WebBrowser1->accessibleName());
    QWidget::setTabOrder(Edit1, WebBrowser1);
}

void TForm1::FormCreate()
{
    core::ProductCode = u"Morlaven";
    core::ProductTitle = u"Quelmarin";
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
    const auto link = core::MakeLookupLink(Edit1->text().toStdU16String());
    WebBrowser1->Navigate(QUrl(QStringView(link).toString()));
}

void TForm1::Edit1DblClick()
{
    Edit1->clear();
}
