/*
 * Polls every 20 ms for the active modal widget, compares it with the head of the expected queue,
 * and runs the matching answer from a separate zero timer, so polling continues while the answer
 * runs. Whatever does not fit is closed, and the first such case is kept as text. waitForDialogs
 * watches that shared state from the test and turns it into a message, null when all went well.
 * Form1 must exist before an answerer is built.
 */
#include "DialogAnswerer.h"

#include "FormUnderTest.h"
#include "Unit1.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWebEngineProfile>

DialogAnswerer::DialogAnswerer(QObject *parent) : QTimer(parent)
    {
        // The key by which answerNext, waitForDialogs and endDialogs find it among the owner's
        // children.
        setObjectName(QStringLiteral("answer"));
        // The dialogs of a save come once its picture is in.
        connect(Form1->WebBrowser1->profile(), &QWebEngineProfile::downloadRequested, this,
                [this](QWebEngineDownloadRequest *download) {
                    downloads << download;
                    idle = 0;
                    // Restarts the count when a download ends, so hopeless() needs 10 quiet ticks,
                    // about 200 ms, after that.
                    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this] { idle = 0; });
                });
        connect(this, &QTimer::timeout, this, &DialogAnswerer::look);
        start(20);
    }

void DialogAnswerer::look()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) {
        ++idle;
        return;
    }
    idle = 0;
    // Ticks count only once the answer has returned; the eleventh, some 220 ms later, refuses the
    // dialog.
    if (answered.contains(modal)) {
        // Once answered, a dialog closes at once.
        if (!running.contains(modal) && ++answered[modal] > 10)
            refuse(modal, QStringLiteral("stayed up after its answer"));
        return;
    }
    if (expected.isEmpty() || !expected.first().matches(modal)) {
        refuse(modal, expected.isEmpty() ? QStringLiteral("showed where none was expected")
                                         : QStringLiteral("showed where a %1 was expected").arg(expected.first().type));
        return;
    }
    // Taken before the answer runs, so a dialog opened by that answer meets the following entry.
    const Expected next = expected.takeFirst();
    answered.insert(modal, 0);
    running << modal;
    // A later dialog may get the same address and must not pass for an answered one.
    connect(modal, &QObject::destroyed, this, [this, modal] { answered.remove(modal); });
    // From a timer of its own: this one must go on looking while the answer runs.
    const QPointer<QWidget> guarded(modal);
    QTimer::singleShot(0, this, [this, guarded, modal, next] {
        if (guarded)
            next.answer(guarded);
        // The dialog may be gone by now: the pointer serves only as a key.
        running.remove(modal);
    });
}

void DialogAnswerer::refuse(QWidget *modal, const QString &what)
{
    if (problem.isEmpty()) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        problem = QStringLiteral("a %1 (%2) %3").arg(QString::fromLatin1(modal->metaObject()->className()),
                                                      box ? box->text() : modal->windowTitle(), what);
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

QString waitForDialogs(const QObject *owner)
{
    const auto *answerer = owner->findChild<DialogAnswerer *>(QStringLiteral("answer"));
    if (!answerer)
        return {};
    const bool over = waitUntil([&] { return !answerer->problem.isEmpty() || answerer->done() || answerer->hopeless(); });
    if (!answerer->problem.isEmpty())
        return answerer->problem;
    // Reached with entries left when hopeless() held or the wait gave up.
    if (!answerer->expected.isEmpty())
        return QStringLiteral("no %1 showed").arg(answerer->expected.first().type);
    return over ? QString() : QStringLiteral("a dialog was still being answered");
}

void endDialogs(const QObject *owner)
{
    qDeleteAll(owner->findChildren<DialogAnswerer *>(QStringLiteral("answer")));
}

void typeIntoFileDialog(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path); // pasted: typing would open the completer, which takes the Enter
    QTest::keyClick(name, Qt::Key_Return);
}
