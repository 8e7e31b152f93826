#pragma once

#include <QApplication>
#include <QDir>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

// The tests run inside tests/private_net.sh: its HOME trusts the fixture's certificate,
// and the lookup host is on loopback. The XDG folders are unset, so that whatever a
// program writes goes under HOME.
QString testHome();

// Starts the application as the main body does (process and application set-up, style,
// title), minus the window; as root, with the engine's sandbox off, which root cannot run.
std::unique_ptr<QApplication> startApplication(int &argc, char **argv);

// What the desktop's URL handler (xdg-open, which the tests put first on PATH) was asked
// to open, one line of arguments for each time, with the environment it was started with.
struct DesktopLaunch {
    QString arguments;
    QStringList environment;
};
QList<DesktopLaunch> desktopLaunches();

// The environment the tests were started with, as NAME=VALUE lines, before the program's
// own set-up changed anything.
const QStringList &startEnvironment();

// For the program started as a separate process: its own home trusts the fixture's
// certificate, as the tests' own does.
bool trustFixtureIn(const QString &home);
// And its environment: what the tests were started with (none of what this process set for
// its own engine, and no XDG folders: everything goes under HOME), with that home and a
// runtime folder of its own.
QProcessEnvironment programEnvironment(const QString &home, const QString &runtime);

// The engine switch that root needs, for the program started as a separate process.
QStringList rootOnlyArguments();

// Everything below the folder, relative to it, but for the NSS certificate store that the
// web engine opens on its own.
QStringList filesUnder(const QString &dir);

// A process's children, of all its threads.
QList<qint64> childrenOf(qint64 pid);
// A process and all its descendants (the engine's zygote, renderers and helpers), the
// process first.
QList<qint64> processTree(qint64 root);

// Proportional set size of a process and all its descendants, in KiB.
qint64 treePssKiB(qint64 root);

#define QUELMARIN_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        const auto app = startApplication(argc, argv);                                           \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
