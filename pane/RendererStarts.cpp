#include "RendererStarts.h"

#include <QLabel>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>

const QString RendererStarts::cannotShowText = QStringLiteral(
    "二维码无法在这里显示\n用来显示网页的进程接连几次刚启动就结束了，本窗口现在无法显示二维码。"
    "请再按一次“查看”重试；如果仍然不行，请关闭本程序后重新打开。");

RendererStarts::RendererStarts(QWidget *pane) : pane(pane)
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
    if (word)
        word->hide();
}

// No renderer draws this: the pane's own label, over where the page would be.
void RendererStarts::sayGivenUp()
{
    if (!word) {
        word = new QLabel(pane);
        word->setTextFormat(Qt::RichText);
        word->setWordWrap(true);
        word->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        word->setMargin(12);
        word->setAutoFillBackground(true);
        word->setStyleSheet(QStringLiteral("QLabel{background:#fff;color:#222}"));
        const QStringList lines = cannotShowText.split(QLatin1Char('\n'));
        word->setText(QStringLiteral("<h3>%1</h3><p>%2</p>").arg(lines.value(0).toHtmlEscaped(),
                                                                lines.value(1).toHtmlEscaped()));
    }
    word->setGeometry(pane->contentsRect());
    word->raise();
    word->show();
}
