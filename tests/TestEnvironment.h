#pragma once

#include <QApplication>
#include <QTest>

#include <unistd.h>

// The engine's sandbox refuses to run as root. Only the tests run as root (in CI),
// so only they switch it off, and only then.
inline void allowEngineAsRoot()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

#define QUELMARIN_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        allowEngineAsRoot();                                                                       \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
