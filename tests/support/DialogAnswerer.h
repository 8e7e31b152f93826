#pragma once

#include <QApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWebEngineDownloadRequest>

#include <functional>

class QFileDialog;
class QWidget;

// Answers the modal dialogs that a test expects, in order, each from inside the event loop
// that it runs. Any other modal dialog, and one that stays up after its answer, is noted and
// closed, so that no dialog holds a test up until its time limit.
class DialogAnswerer : public QTimer
{
    Q_OBJECT
public:
    struct Expected {
        QString type;
        std::function<bool(QWidget *)> matches;
        std::function<void(QWidget *)> answer;
    };

    explicit DialogAnswerer(QObject *parent);

    QList<Expected> expected;
    QString problem; // the first dialog that went otherwise than expected

    bool done() const { return expected.isEmpty() && running.isEmpty() && !QApplication::activeModalWidget(); }
    // Whether the next dialog can no longer come: nothing has been up or being answered
    // for a while since the last download asked for was over.
    bool hopeless() const
    {
        const bool fetching = std::any_of(downloads.cbegin(), downloads.cend(),
                                          [](const auto &d) { return d && !d->isFinished(); });
        return !expected.isEmpty() && running.isEmpty() && !downloads.isEmpty() && !fetching && idle >= 10;
    }

private:
    void look();
    void refuse(QWidget *modal, const QString &what);

    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    QHash<QWidget *, int> answered; // ticks since the answer returned
    QSet<QWidget *> running;
    int idle = 0;
};

// Answers the next modal dialog of type T, from inside the event loop that it runs, with the
// answerer that the owner keeps for the test.
template <class T> void answerNext(QObject *owner, std::function<void(T *)> answer)
{
    auto *answerer = owner->findChild<DialogAnswerer *>(QStringLiteral("answer"));
    if (!answerer)
        answerer = new DialogAnswerer(owner);
    answerer->expected << DialogAnswerer::Expected{
        QString::fromLatin1(T::staticMetaObject.className()),
        [](QWidget *widget) { return qobject_cast<T *>(widget) != nullptr; },
        [answer](QWidget *widget) { answer(static_cast<T *>(widget)); }};
}

// Waits until the dialogs that answerNext expects have come and gone; says what went
// otherwise, as soon as it does.
QString waitForDialogs(const QObject *owner);

// Ends the owner's answerer, for the next test.
void endDialogs(const QObject *owner);

// As a user does: the path into the file dialog's name field, then Enter.
void typeIntoFileDialog(QFileDialog *dialog, const QString &path);
