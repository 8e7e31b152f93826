#include "ProcessSetup.h"

#include "AccessibleNotice.h"
#include "DesktopProxy.h"
#include "LineEditAccessible.h"
#include "TGroupBox.h"
#include "build_config.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QSettings>
#include <QTranslator>

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#endif

static QtMessageHandler nextHandler = nullptr;
static std::optional<QString> handed;
// Names the pipe on which a start of the program hands the next one its lookup. Only that
// start sets it, and the next removes it before anything reads the environment.
static const char handOverVariable[] = "QUELMARIN_LOOKUP_FD";
// More than a lookup's id needs, and less than a pipe holds, so the write never waits.
static constexpr int handOverMost = 16 * 1024;
static bool glOffOnX = false, glOffOnWayland = false;

// The engine asks for a GL context that it will not use; being refused one is expected here,
// and so is its word that it found no GL to draw with, and Wayland's that the integration
// switched off below does not exist. So is the failure of the GPU check that Qt WebEngine 6.8
// runs as it starts, whatever its switches: it tries GL, then Vulkan, to learn the GPU's vendor.
static bool expectedGlRefusal(const QMessageLogContext &context, const QString &message)
{
    static const QLatin1String onX[] = {
        QLatin1String("QXcbIntegration: Cannot create platform OpenGL context"),
        QLatin1String("QXcbIntegration: Cannot create platform offscreen surface"),
        QLatin1String("QRhiGles2: Failed to create temporary context"),
        QLatin1String("QRhiGles2: Failed to create context"),
        QLatin1String("Failed to create Vulkan instance: "),
        QLatin1String("Failed to create platform Vulkan instance"),
        QLatin1String("Unable to detect GPU vendor."),
    };
    if (glOffOnX && std::any_of(std::begin(onX), std::end(onX), [&](QLatin1String start) { return message.startsWith(start); }))
        return true;
    if (message.startsWith(QLatin1String("No suitable graphics backend found")))
        return true;
    return glOffOnWayland && qstrcmp(context.category, "qt.qpa.wayland") == 0
        && (message.startsWith(QLatin1String("Failed to load client buffer integration: \"none\""))
            || message.startsWith(QLatin1String("Available client buffer integrations:")));
}

static void dropGlRefusal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!expectedGlRefusal(context, message))
        nextHandler(type, context, message);
}

const QProcessEnvironment &userEnvironment()
{
    // Taken at the first call, which prepareProcess makes before it changes anything. The
    // desktop's startup token names this program's own start: a program started with it
    // would end that launch's busy cursor, or take its activation.
    static const QProcessEnvironment environment = [] {
        QProcessEnvironment started = QProcessEnvironment::systemEnvironment();
        started.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        started.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        return started;
    }();
    return environment;
}

// Where Qt will open its windows, from what it reads itself: the platform the user chose, or
// Wayland when a Wayland session is there.
static bool startsOnWayland()
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty())
        return chosen.startsWith("wayland");
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

#ifdef Q_OS_LINUX
// Whether the Wayland compositor draws a window's title bar when asked to (it offers
// xdg-decoration); GNOME's and weston's do not. One round trip to it, and nothing is kept.
static bool compositorDecorates()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (qstrcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}
#else
static bool compositorDecorates()
{
    return true;
}
#endif

// A Wayland compositor that draws no title bars (GNOME's, weston) leaves each window's to the
// program. Qt 6.4 draws one only with a GL client buffer integration, which the program does
// without (below); Qt 6.8's own has no close button where no desktop portal gives it the
// desktop's button layout, and a maximize button whatever the window's flags. So there a
// window goes to the desktop's X server instead, Xwayland, unless the user chose a platform:
// its window manager draws the title bar, from the window's fixed size, and ends the launch
// feedback. Without Xwayland, Qt draws its own title bar: Qt 6.4 with the GL integration.
// Returns whether the window needs that.
static bool chooseXwaylandWithoutTitleBars()
{
    if (!startsOnWayland() || qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || compositorDecorates())
        return false;
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        return QT_VERSION < QT_VERSION_CHECK(6, 5, 0);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return false;
}

// The lookup handed over by the start before this one: on a pipe whose other end it closed
// before it started this one, so it is all there to read. Nothing is written to disk, and
// nothing reaches the command line.
static void takeHandedLookup()
{
#ifdef Q_OS_LINUX
    const QByteArray named = qgetenv(handOverVariable);
    if (named.isEmpty())
        return;
    qunsetenv(handOverVariable);
    bool number = false;
    const int pipeEnd = named.toInt(&number);
    struct stat status;
    if (!number || pipeEnd < 3 || fstat(pipeEnd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    fcntl(pipeEnd, F_SETFL, O_NONBLOCK);
    QByteArray lookup;
    char buffer[4096];
    while (lookup.size() <= handOverMost) {
        const ssize_t got = read(pipeEnd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        lookup.append(buffer, got);
    }
    close(pipeEnd);
    if (lookup.size() <= handOverMost)
        handed = QString::fromUtf8(lookup);
#endif
}

const std::optional<QString> &handedLookup()
{
    return handed;
}

std::vector<char *> prepareProcess(int argc, char *argv[])
{
    takeHandedLookup();
    userEnvironment();
    const bool glForTitleBar = chooseXwaylandWithoutTitleBars();

    // Launchers set DESKTOP_STARTUP_ID, which Qt 6.4 reads on X11 only; on Wayland it takes the
    // token as XDG_ACTIVATION_TOKEN. Without it the launcher's busy cursor runs on after the
    // window is up, until it times out.
    if (startsOnWayland() && qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID")
        && !qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        qputenv("XDG_ACTIVATION_TOKEN", qgetenv("DESKTOP_STARTUP_ID"));

    // The program stores nothing. Should GL be used after all (the environment can ask for
    // it), Qt would keep compiled shaders under ~/.cache; and Qt's file dialog keeps its
    // history in a user settings file, which gets a place that cannot be written.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

    // The pane shows one picture. Drawn in software it needs no GPU, and with no GL driver
    // loaded (the engine would load one just to share its context) the program starts
    // sooner and its processes take much less memory. On Wayland windows then go to the
    // compositor in shared memory, and Mesa keeps no shader cache in the user's home.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        glOffOnX = true;
    }
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION") && !glForTitleBar) {
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
        glOffOnWayland = true;
    }
    if (glOffOnX || glOffOnWayland)
        nextHandler = qInstallMessageHandler(dropGlRefusal);
    // A normal start prints nothing; the engine would report its graphics set-up at every
    // one (QT_LOGGING_RULES can still ask for it).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    // On Linux the engine tells assistive technology nothing of its pages unless this is set.
    // Even so it builds no accessibility tree before Qt's accessibility is active, which is
    // when the desktop's accessibility bus says that a screen reader (or another assistive
    // technology) runs: without one it costs nothing. (userEnvironment(), for the programs the
    // window starts, was taken before this.)
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");

    // The form's captionless group boxes are read as groupings, not as window frames, and
    // the pane's notices as notifications.
    QAccessible::installFactory(TGroupBox::accessible);
    QAccessible::installFactory(AccessibleNotice::accessible);

    // The engine takes the switches that follow --webEngineArgs (or, when it is set, those in
    // QTWEBENGINE_CHROMIUM_FLAGS instead). Renderers still start sandboxed from their own
    // zygote; the second, unsandboxed one only serves helpers that this engine runs
    // in-process. Paint holding keeps the previous page on screen until the next one has
    // painted, and so shows each QR code a frame or two late.
    static char engineSwitches[] = "--webEngineArgs";
    static char noUnsandboxedZygote[] = "--no-unsandboxed-zygote";
    static char noPaintHolding[] = "--disable-features=PaintHolding";
    // A QR code has no sound: without these, a page that asks for the microphone has the
    // engine open the sound server, whose client writes under ~/.config.
    static char noAudioInput[] = "--disable-audio-input";
    static char noAudioOutput[] = "--disable-audio-output";
    // The engine's own pages (a host that cannot be reached, say) speak the window's
    // language whatever the locale.
    static char chinese[] = "--lang=zh-CN";
    std::vector<char *> arguments(argv, argv + argc);
    arguments.insert(arguments.end(),
                     {engineSwitches, noUnsandboxedZygote, noPaintHolding, noAudioInput, noAudioOutput, chinese});
    // GNOME's proxy setting, which the engine would not follow on its own.
    const std::vector<char *> proxy = DesktopProxy::engineSwitches();
    arguments.insert(arguments.end(), proxy.begin(), proxy.end());
    return arguments;
}

void prepareApplication()
{
    QApplication::setApplicationVersion(QString::fromUtf8(build::Version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build::ApplicationId));
    // Line edits answer every text query (Qt's own interface can hang on some). Installed
    // after the application object's own interfaces, so that it is asked first.
    QAccessible::installFactory(LineEditAccessible::accessible);
    LineEditAccessible::installSecretFilter();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quelmarin-48.png")));

    // Chinese in Chinese glyph forms, in menus, dialogs and tooltips, whatever the locale:
    // the default face has no CJK, and fontconfig's fallback for Han then follows the locale,
    // which outside Chinese ones gives the Japanese forms.
    const QString simplifiedChinese = QStringLiteral("Noto Sans CJK SC");
    if (QFontDatabase::hasFamily(simplifiedChinese)) {
        QFont font = QApplication::font();
        font.setFamilies({font.family(), simplifiedChinese});
        QApplication::setFont(font);
    }

    // The window speaks Chinese whatever the locale, and so do Qt's own dialogs and buttons.
    auto *qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
}

void startProgramAgain(char *argv[], const QString &lookup)
{
#ifdef Q_OS_LINUX
    std::vector<QByteArray> variables;
    for (const QString &variable : userEnvironment().toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char *> environment;
    for (QByteArray &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    // Nothing of the engine's passes to the new start: its signal mask and handlers, and
    // the descriptors it left open.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal)
        std::signal(signal, SIG_DFL);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The lookup goes on a pipe that only the new start inherits; one too long for it is not
    // handed over.
    const QByteArray id = lookup.toUtf8();
    QByteArray handOver;
    int ends[2];
    if (id.size() <= handOverMost && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        if (write(ends[1], id.constData(), size_t(id.size())) == id.size() && fcntl(ends[0], F_SETFD, 0) == 0) {
            handOver = QByteArray(handOverVariable) + '=' + QByteArray::number(ends[0]);
            environment.insert(environment.end() - 1, handOver.data());
        }
        close(ends[1]);
    }
    // What is left of the engine's processes ends first, and is reaped: the new start would
    // know nothing of them and leave them among its children for good. A killed zygote is
    // still ending meanwhile: the first process of a PID namespace goes once the rest has.
    QList<pid_t> children;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray &child : list.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    children << pid_t(child.trimmed().toInt());
    }
    for (const pid_t child : std::as_const(children)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    execve("/proc/self/exe", argv, environment.data());
#else
    Q_UNUSED(argv)
    Q_UNUSED(lookup)
#endif
}
