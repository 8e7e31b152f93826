// Starts a program and watches the X screen as a user would: when its window is
// mapped, when the View button is drawn (then clicks it), and when a QR code with
// the expected text is visible. Prints one line of figures.
//
// qr_watch layout
//     prints the window's caption, where the View button is and a colour that shows it drawn
// qr_watch EXPECTED [--window TITLE --click X,Y --probe X,Y --rgb RGB [--pause MS] [--again]] -- PROGRAM ARGS...
//     prints "window_ms=… click_ms=… qr_ms=… pss_kib=…" (times from the start); with --pause,
//     clicks that long after the button is drawn, as a user who types the id first; with
//     --again, clicks once more after the code shows and adds "again_ms=…", from that click
//     until the code shows again
#include "FormUnderTest.h"
#include "ProcessSetup.h"
#include "QrDecode.h"
#include "StyleManager.h"
#include "TestEnvironment.h"
#include "X11Session.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

static int layout(int argc, char *argv[])
{
    // Set up as the program sets itself up, so that the window is the same.
    const auto app = startApplication(argc, argv);
    const std::optional<FormButtons> buttons = measureFormButtons();
    if (!buttons)
        return 1;
    const ButtonOnScreen &view = buttons->view;
    std::printf("--window %s --click %d,%d --probe %d,%d --rgb %u\n", qPrintable(buttons->caption), view.centre.x(),
                view.centre.y(), view.probe.x(), view.probe.y(), view.drawn & 0xffffffu);
    return 0;
}

static QPoint pointArg(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(','));
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

int main(int argc, char *argv[])
{
    if (argc > 1 && std::string(argv[1]) == "layout")
        return layout(argc, argv);

    QString expected, title;
    QPoint click, probe;
    unsigned rgb = 0;
    int pauseMs = 0;
    bool again = false;
    int at = 1;
    for (; at < argc && std::string(argv[at]) != "--"; ++at) {
        const std::string arg = argv[at];
        if (arg == "--window") title = QString::fromLocal8Bit(argv[++at]);
        else if (arg == "--click") click = pointArg(QString::fromLatin1(argv[++at]));
        else if (arg == "--probe") probe = pointArg(QString::fromLatin1(argv[++at]));
        else if (arg == "--rgb") rgb = unsigned(std::stoul(argv[++at]));
        else if (arg == "--pause") pauseMs = std::stoi(argv[++at]);
        else if (arg == "--again") again = true;
        else expected = QString::fromLocal8Bit(argv[at]);
    }
    if (at + 1 >= argc)
        qFatal("usage: qr_watch EXPECTED [--window TITLE --click X,Y --probe X,Y --rgb RGB] -- PROGRAM ARGS...");

    X11Session x11;
    const QRect screen(QPoint(0, 0), x11.screenSize());
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // Our output is the figures alone; the program's own talk goes nowhere.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[at + 1], argv + at + 1);
        _exit(127);
    }
    setpgid(pid, pid);

    qint64 windowMs = -1, drawnMs = -1, clickMs = -1, qrMs = -1;
    X11Session::TopLevel window;
    while (clock.elapsed() < 60000 && qrMs < 0) {
        if (!title.isEmpty() && windowMs < 0) {
            for (const auto &w : x11.mappedWindowsOf(pid))
                if (w.title == title) {
                    window = w;
                    windowMs = clock.elapsed();
                }
        }
        if (!title.isEmpty() && windowMs >= 0 && drawnMs < 0
            && (x11.pixel(window.geometry.topLeft() + probe) & 0xffffffu) == rgb)
            drawnMs = clock.elapsed();
        if (drawnMs >= 0 && clickMs < 0 && clock.elapsed() >= drawnMs + pauseMs) {
            x11.click(window.geometry.topLeft() + click);
            clickMs = clock.elapsed();
        }
        if (title.isEmpty() || clickMs >= 0) {
            const QRect area = title.isEmpty() ? screen : window.geometry.intersected(screen);
            if (decodeQr(x11.grab(area)) == expected)
                qrMs = clock.elapsed();
        }
        if (qrMs < 0)
            QThread::msleep(10);
    }
    const qint64 pss = treePssKiB(pid);
    // The second lookup: the code leaves the pane at the click, and comes back.
    qint64 againMs = -1;
    if (again && qrMs >= 0) {
        QThread::msleep(500);
        const QRect area = window.geometry.intersected(screen);
        x11.click(window.geometry.topLeft() + click);
        QElapsedTimer second;
        second.start();
        bool left = false;
        while (second.elapsed() < 30000 && againMs < 0) {
            const bool shown = decodeQr(x11.grab(area)) == expected;
            if (!shown)
                left = true;
            else if (left)
                againMs = second.elapsed();
            else
                QThread::msleep(2);
        }
    }
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        QThread::msleep(100);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::printf("window_ms=%lld click_ms=%lld qr_ms=%lld pss_kib=%lld", windowMs, clickMs, qrMs, pss);
    if (again)
        std::printf(" again_ms=%lld", againMs);
    std::printf("\n");
    return qrMs < 0 || (again && againMs < 0) ? 1 : 0;
}
