#pragma once

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Leaks are looked for while the application still runs: at process exit the GL
// driver is already unloaded, and what it left would show without its origin.
inline void checkLeaksNow() { __lsan_do_leak_check(); }
#else
inline void checkLeaksNow() {}
#endif

// The engine's sandbox refuses to run as root. Only the tests run as root (in CI),
// so only they switch it off, and only then.
inline void allowEngineAsRoot()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// A home of the tests' own, so that they can tell what the program writes there.
inline QTemporaryDir &testHome()
{
    static QTemporaryDir home;
    return home;
}

inline void useTestHome()
{
    qputenv("HOME", QFile::encodeName(testHome().path()));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
}

// Everything below the folder, relative to it, but for the system's shared NSS
// certificate store that the web engine opens on its own.
inline QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(dir).relativeFilePath(it.next());
        if (path != QLatin1String(".pki") && !path.startsWith(QLatin1String(".pki/")))
            files << path;
    }
    files.sort();
    return files;
}

#define QUELMARIN_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        allowEngineAsRoot();                                                                       \
        useTestHome();                                                                             \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        const int failures = QTest::qExec(&test, argc, argv);                                      \
        checkLeaksNow();                                                                           \
        return failures;                                                                           \
    }
