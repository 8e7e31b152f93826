#pragma once

#include <QtGlobal>

// The engine's sandbox keeps what a page does inside its renderer: seccomp, and user, pid
// and network namespaces of the renderer's own. Where the system forbids unprivileged user
// namespaces, or the sandbox is switched off, the engine runs its renderers with less or
// none of it, without a word. This says so, once, on the program's error output.
class RendererSandbox
{
public:
    // Checks the renderer with that process id, once it has loaded something.
    static void check(qint64 pid);
};
