#include "PaneEngine.h"

#include <QCoreApplication>
#include <QQuickWindow>

static QtMessageHandler nextHandler = nullptr;

// The engine asks for a GL context that it will not use; being refused one is expected here.
// So is the failure of the GPU check that Qt WebEngine 6.8 runs as it starts, whatever the
// engine's switches: it tries a GL context, then a Vulkan one, to learn the GPU's vendor.
static void dropGlRefusal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QLatin1String expected[] = {
        QLatin1String("QXcbIntegration: Cannot create platform OpenGL context"),
        QLatin1String("QXcbIntegration: Cannot create platform offscreen surface"),
        QLatin1String("QRhiGles2: Failed to create temporary context"),
        QLatin1String("QRhiGles2: Failed to create context"),
        QLatin1String("Failed to create Vulkan instance: "),
        QLatin1String("Failed to create platform Vulkan instance"),
        QLatin1String("Unable to detect GPU vendor."),
    };
    for (const QLatin1String &start : expected) {
        if (message.startsWith(start))
            return;
    }
    nextHandler(type, context, message);
}

std::vector<char *> preparePaneEngine(int argc, char *argv[])
{
    // Should GL be used after all (the environment can ask for it), Qt would keep compiled
    // shaders under ~/.cache; the program stores nothing.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);

    // The pane shows one picture. Drawn in software it needs no GPU, and with no GL driver
    // loaded (on X the engine would load one just to share its context) the program starts
    // about 50 ms sooner and its processes take about 70 MB less.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        nextHandler = qInstallMessageHandler(dropGlRefusal);
    }

    // The engine takes the switches that follow --webEngineArgs (or, when it is set, those in
    // QTWEBENGINE_CHROMIUM_FLAGS instead). Renderers still start sandboxed from their own
    // zygote; the second, unsandboxed one only serves helpers that this engine runs
    // in-process, and costs about 10 MB. Paint holding keeps the previous page on screen until
    // the next one has painted, and so shows each QR code a frame or two late.
    static char engineSwitches[] = "--webEngineArgs";
    static char noUnsandboxedZygote[] = "--no-unsandboxed-zygote";
    static char noPaintHolding[] = "--disable-features=PaintHolding";
    std::vector<char *> arguments(argv, argv + argc);
    arguments.insert(arguments.end(), {engineSwitches, noUnsandboxedZygote, noPaintHolding});
    return arguments;
}
