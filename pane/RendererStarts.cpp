#include "RendererStarts.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>

RendererStarts::RendererStarts()
{
    pause.setSingleShot(true);
    connect(&pause, &QTimer::timeout, this, [this] {
        if (!givenUp() && remake)
            std::exchange(remake, {})();
    });
}

void RendererStarts::start(QWebEnginePage *page)
{
    const auto answer = [this, page] {
        answered.insert(page);
        failed = 0;
    };
    // A page shown, or a script's answer, proves that its renderer started. The script runs in
    // the program's own world, as the page's own scripts are off.
    connect(page, &QWebEnginePage::loadFinished, this, [answer](bool ok) {
        if (ok)
            answer();
    });
    connect(page, &QObject::destroyed, this, [this](QObject *gone) { answered.remove(gone); });
    const QPointer<QWebEnginePage> alive(page);
    const QPointer<RendererStarts> self(this);
    page->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld, [self, alive, answer](const QVariant &one) {
        if (self && alive && one.isValid())
            answer();
    });
}

bool RendererStarts::ended(QWebEnginePage *page)
{
    failed = answered.remove(page) ? 0 : failed + 1;
    return !givenUp();
}

void RendererStarts::remakeSpare(const std::function<void()> &make)
{
    if (std::exchange(remade, true))
        return;
    // One that ended after a good start (killed, out of memory, or with the engine's zygote,
    // which the next start finds out) is made again at once.
    if (!failed)
        return make();
    remake = make;
    pause.start(pauseMs << failed);
}

void RendererStarts::lookupStarted()
{
    remade = false;
    failed = std::min(failed, failuresToGiveUp - 1);
}
