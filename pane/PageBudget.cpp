#include "PageBudget.h"

#include "LookupMessages.h"

#include <QEvent>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <ctime>
#include <unistd.h>

// Four times a second while a lookup loads: text at loopback speed grows the renderer by up to
// a gigabyte a second, and its memory goes a moment after it is dropped.
static constexpr int memoryEveryMs = 250;
// A picture is decoded once it has come: its memory is looked at for a little longer.
static constexpr int memoryAfterLoadMs = 2000;
// The renderer and the program may grow by 3/8 of the budget; the rest is what they grow on
// between two looks and until the renderer is gone. Resident size, which counts each shared
// page whole, is never below the share that the tree's PSS counts. A code's picture takes a few
// MiB; one of 5000 x 5000 pixels, drawn and copied, under 300.
static constexpr qint64 growthKiB = PageBudget::memoryBytes * 3 / 8 / 1024;
// A picture takes its decoded size and more while it is drawn.
static constexpr qint64 pictureBytes = PageBudget::memoryBytes / 4;
// Once loaded, a page is looked at once a second; one that keeps more than half a core busy
// for three seconds in a row goes. Drawing a code takes a few milliseconds.
static constexpr int processorEveryMs = 1000;
static constexpr int busyInARow = 3;

static qint64 residentKiB(const QString &statm)
{
    QFile file(statm);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    static const qint64 pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    return file.readLine().split(' ').value(1).toLongLong() * pageKiB;
}

static qint64 residentKiB(qint64 pid)
{
    return residentKiB(QStringLiteral("/proc/%1/statm").arg(pid));
}

// The processor time the renderer and this process (where the engine composes and draws each
// frame) have used, in nanoseconds.
static qint64 cpuNs(qint64 renderer)
{
    qint64 ns = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(renderer));
    if (stat.open(QIODevice::ReadOnly)) {
        // utime and stime, fields 14 and 15; those after the name in parentheses start at 3.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        static const qint64 tickNs = 1000000000 / sysconf(_SC_CLK_TCK);
        ns = (fields.value(14 - 3).toLongLong() + fields.value(15 - 3).toLongLong()) * tickNs;
    }
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    return ns + qint64(own.tv_sec) * 1000000000 + own.tv_nsec;
}

PageBudget::PageBudget(QWebEngineView *pane) : QObject(pane), pane(pane)
{
    memory.setInterval(memoryEveryMs);
    connect(&memory, &QTimer::timeout, this, &PageBudget::sampleMemory);
    processor.setInterval(processorEveryMs);
    connect(&processor, &QTimer::timeout, this, &PageBudget::sampleProcessor);
}

void PageBudget::watch(QWebEnginePage *next)
{
    stop();
    page = next;
    // What the renderer holds idle: the flood has not come yet.
    rendererPid = page->renderProcessPid();
    rendererStartKiB = residentKiB(rendererPid);
    ownStartKiB = residentKiB(QStringLiteral("/proc/self/statm"));
    sinceLoad.invalidate();
    connect(page, &QWebEnginePage::loadFinished, this, &PageBudget::loaded);
    // A picture's size is known as soon as its first bytes have come, before the engine decodes it.
    connect(page, &QWebEnginePage::loadProgress, this, [this] {
        if (shown() && !sinceLoad.isValid())
            checkPictures();
    });
    memory.start();
}

void PageBudget::stop()
{
    memory.stop();
    processor.stop();
    if (surface)
        surface->removeEventFilter(this);
    surface = nullptr;
    if (page)
        page->disconnect(this);
    page = nullptr;
}

// Only what the pane shows is watched: a page that gave way to another costs nothing more.
bool PageBudget::shown() const
{
    return page && pane->page() == page;
}

void PageBudget::sampleMemory()
{
    if (!shown())
        return stop();
    if (sinceLoad.isValid() && sinceLoad.hasExpired(memoryAfterLoadMs))
        memory.stop();
    // The engine may move the page to another renderer as it loads.
    if (const qint64 pid = page->renderProcessPid(); pid != rendererPid) {
        rendererPid = pid;
        rendererStartKiB = residentKiB(pid);
    }
    const qint64 grown = residentKiB(rendererPid) - rendererStartKiB
        + residentKiB(QStringLiteral("/proc/self/statm")) - ownStartKiB;
    if (grown > growthKiB)
        return refuse(LookupMessages::text(LookupMessages::Cause::TooLarge));
    if (!sinceLoad.isValid())
        checkPictures();
}

// The size of a picture is known from its first bytes: a page is refused before the engine
// decodes one that would pass the budget. In a world of its own, where nothing of the page's
// can see or change what runs; the picture leaves the page at once, so that it is not drawn
// while the page goes.
void PageBudget::checkPictures()
{
    static const QString script = QStringLiteral(
        "(function (limit) {"
        " for (const image of document.images)"
        "  if (image.naturalWidth * image.naturalHeight * 4 > limit) { image.remove(); return true; }"
        " return false;"
        "})(%1)").arg(pictureBytes);
    const QPointer<PageBudget> alive(this);
    const QPointer<QWebEnginePage> asked = page;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [alive, asked](const QVariant &tooLarge) {
        if (alive && asked && asked == alive->page && alive->shown() && tooLarge.toBool())
            alive->refuse(LookupMessages::text(LookupMessages::Cause::TooLarge));
    });
}

void PageBudget::loaded(bool ok)
{
    if (!shown())
        return stop();
    sinceLoad.start();
    checkPictures();
    if (!ok)
        return;
    // The engine draws each new frame of the page on its surface: once the page is still, its
    // next frame has the processor looked at again, so an animation that starts late goes too.
    surface = pane->focusProxy();
    if (surface)
        surface->installEventFilter(this);
    lookAtProcessor();
}

void PageBudget::lookAtProcessor()
{
    busySamples = 0;
    lastCpuNs = cpuNs(page->renderProcessPid());
    sinceSample.start();
    processor.start();
}

bool PageBudget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == surface && event->type() == QEvent::Paint && !processor.isActive() && shown())
        lookAtProcessor();
    return QObject::eventFilter(watched, event);
}

void PageBudget::sampleProcessor()
{
    if (!shown())
        return stop();
    const qint64 now = cpuNs(page->renderProcessPid());
    const qint64 usedNs = now - std::exchange(lastCpuNs, now);
    const qint64 wallNs = sinceSample.restart() * 1000000;
    if (2 * usedNs <= wallNs)
        return processor.stop(); // still, as a code is
    if (++busySamples >= busyInARow)
        refuse(LookupMessages::text(LookupMessages::Cause::TooBusy));
}

// The page goes from the pane, for the program's word, and stops loading at once, so that its
// renderer, with all it holds, ends with it.
void PageBudget::refuse(const QString &text)
{
    const QPointer<QWebEnginePage> dropped = page;
    stop();
    emit refused(text);
    if (dropped && dropped != pane->page())
        dropped->triggerAction(QWebEnginePage::Stop);
}
