#include "ProcessSetup.h"

#include "Unit1.h"
#include "build_config.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QSettings>

static QtMessageHandler nextHandler = nullptr;

// The engine asks for a GL context that it will not use; being refused one is expected here.
static void dropGlRefusal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")))
        nextHandler(type, context, message);
}

static QProcessEnvironment &startEnvironment()
{
    static QProcessEnvironment environment;
    return environment;
}

const QProcessEnvironment &userEnvironment()
{
    return startEnvironment();
}

std::vector<char *> prepareProcess(int argc, char *argv[])
{
    startEnvironment() = QProcessEnvironment::systemEnvironment();

    // The program stores nothing. Should GL be used after all (the environment can ask for
    // it), Qt would keep compiled shaders under ~/.cache; and Qt's file dialog keeps its
    // history in a user settings file, which gets a place that cannot be written.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

    // The pane shows one picture. Drawn in software it needs no GPU, and with no GL driver
    // loaded (on X the engine would load one just to share its context) the program starts
    // sooner and its processes take much less memory.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        nextHandler = qInstallMessageHandler(dropGlRefusal);
    }

    // On Linux the engine tells assistive technology nothing of its pages unless this is set.
    // Even so it builds no accessibility tree before Qt's accessibility is active, which is
    // when the desktop's accessibility bus says that a screen reader (or another assistive
    // technology) runs: without one it costs nothing. (userEnvironment(), for the programs the
    // window starts, was taken before this.)
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");

    // The form's captionless group boxes are read as groupings, not as window frames.
    QAccessible::installFactory(TGroupBox::accessible);

    // The engine takes the switches that follow --webEngineArgs (or, when it is set, those in
    // QTWEBENGINE_CHROMIUM_FLAGS instead). Renderers still start sandboxed from their own
    // zygote; the second, unsandboxed one only serves helpers that this engine runs
    // in-process. Paint holding keeps the previous page on screen until the next one has
    // painted, and so shows each QR code a frame or two late.
    static char engineSwitches[] = "--webEngineArgs";
    static char noUnsandboxedZygote[] = "--no-unsandboxed-zygote";
    static char noPaintHolding[] = "--disable-features=PaintHolding";
    std::vector<char *> arguments(argv, argv + argc);
    arguments.insert(arguments.end(), {engineSwitches, noUnsandboxedZygote, noPaintHolding});
    return arguments;
}

void prepareApplication()
{
    QApplication::setApplicationVersion(QString::fromUtf8(build::Version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build::ApplicationId));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quelmarin-48.png")));
}
