#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

class QLabel;
class QWebEnginePage;
class QWidget;

// How often the pane starts a renderer again. One that ends before it has answered its page
// failed to start (a broken sandbox, a memory limit, a missing file); after two failures in a
// row the pane starts no more, and says on itself (no page can be drawn) that the code cannot
// be shown here, until "查看" tries once more. A spare page whose renderer ended is made again
// at most once between two lookups: at once after a good start, else after a pause.
class RendererStarts : public QObject
{
    Q_OBJECT

public:
    explicit RendererStarts(QWidget *pane);

    static const QString cannotShowText;

    // Starts the page's renderer now, and notes when it answers.
    void start(QWebEnginePage *page);
    // The page's renderer ended: returns whether another renderer may start.
    bool ended(QWebEnginePage *page);
    // Makes the spare again, unless it was made again since the last lookup.
    void remakeSpare(const std::function<void()> &make);
    // A lookup asks for one more try; the pane's word goes.
    void lookupStarted();
    bool givenUp() const { return failed >= failuresToGiveUp; }
    // Says, on the pane itself, that the code cannot be shown here.
    void sayGivenUp();

private:
    static constexpr int failuresToGiveUp = 2;
    static constexpr int pauseMs = 500;

    QWidget *pane;
    QLabel *word = nullptr;
    QSet<const QObject *> answered; // pages whose renderer answered them
    QTimer pause;
    std::function<void()> remake;
    int failed = 0;
    bool remade = false;
};
