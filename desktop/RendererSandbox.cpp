/*
 * Judges the sandbox from two facts read out of /proc: whether the renderer has its own user
 * namespace and whether its system calls are filtered. check() gathers both, shortfall() turns
 * them into a reason, and a non-empty reason is printed. A failed read of the renderer ends the
 * check without a verdict.
 */
#include "RendererSandbox.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

// The namespace that a process's link names, or nothing when it cannot be read.
static QByteArray userNamespace(const QByteArray &process)
{
    char target[64];
    // readlink writes no terminating NUL, so the returned length bounds the copy; a target such as
    // user:[4026531837] fits well within 64 bytes.
    const ssize_t length = readlink("/proc/" + process + "/ns/user", target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

static QByteArray seccompMode(const QByteArray &process)
{
    QFile status(QString::fromLatin1("/proc/" + process + "/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    // The colon in the prefix keeps a field such as Seccomp_filters from matching; "Seccomp:" is 8
    // characters, so a line with a tab and 2 after it yields "2".
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Seccomp:"))
            return line.mid(8).trimmed();
    return {};
}

QString RendererSandbox::shortfall(const QByteArray &ownNamespace, const QByteArray &rendererNamespace,
                                   const QByteArray &seccomp)
{
    // Mode 2 is seccomp's filter mode; 0 (off) and 1 (strict) both count as unfiltered.
    const bool shared = rendererNamespace == ownNamespace, filtered = seccomp == "2";
    if (!filtered)
        return shared ? QStringLiteral("沙箱已关闭") : QStringLiteral("没有系统调用过滤");
    return shared ? QStringLiteral("系统不允许普通用户建立用户命名空间，只剩系统调用过滤") : QString();
}

void RendererSandbox::check(qint64 pid)
{
    static bool said = false;
    // The engine refuses to run as root with its sandbox on: there the user turned it off.
    if (said || pid <= 0 || geteuid() == 0)
        return;
    const QByteArray renderer = QByteArray::number(pid);
    const QByteArray theirs = userNamespace(renderer);
    const QByteArray seccomp = seccompMode(renderer);
    if (theirs.isEmpty() || seccomp.isEmpty()) // gone already
        return;
    const QString why = shortfall(userNamespace("self"), theirs, seccomp);
    if (why.isEmpty())
        return;
    // Set only once something is lacking, so a renderer with the whole sandbox does not end the
    // checks of later ones.
    said = true;
    std::fprintf(stderr, "%s\n",
                 QStringLiteral("Quelmarin 警告：网页渲染进程没有完整的沙箱保护（%1）。二维码照常显示，"
                                "但网页内容更容易危害这台电脑。")
                     .arg(why)
                     .toLocal8Bit()
                     .constData());
}
