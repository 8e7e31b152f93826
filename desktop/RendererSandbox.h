#pragma once

#include <QString>

// The engine's sandbox keeps what a page does inside its renderer: seccomp, and user, pid
// and network namespaces of the renderer's own. Where the system forbids unprivileged user
// namespaces, or the sandbox is switched off, the engine runs its renderers with less or
// none of it, without a word. This says so, once, on the program's error output.
class RendererSandbox
{
public:
    // Checks the renderer with that process id, once it has loaded something.
    static void check(qint64 pid);
    // What a renderer lacks, in the user's words, or nothing when it has the whole sandbox:
    // from the user namespaces (the targets of /proc/PID/ns/user) of the program and of the
    // renderer, and the renderer's "Seccomp:" field of /proc/PID/status.
    static QString shortfall(const QByteArray &ownNamespace, const QByteArray &rendererNamespace,
                             const QByteArray &seccomp);
};
