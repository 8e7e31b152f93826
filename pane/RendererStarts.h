#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

class QWebEnginePage;

// How often the pane starts a renderer again. One that ends before it has answered its page
// failed to start (a broken sandbox, a memory limit, a missing file); after two failures in a
// row the pane starts no more (and says so, over itself, as no page can be drawn) until "查看"
// tries once more. A spare page whose renderer ended is made again at most once between two
// lookups: at once after a good start, else after a pause.
class RendererStarts : public QObject
{
    Q_OBJECT

public:
    RendererStarts();

    // Starts the page's renderer now, and notes when it answers.
    void start(QWebEnginePage *page);
    // The page's renderer ended: returns whether another renderer may start.
    bool ended(QWebEnginePage *page);
    // Makes the spare again, unless it was made again since the last lookup.
    void remakeSpare(const std::function<void()> &make);
    // A lookup asks for one more try.
    void lookupStarted();
    bool givenUp() const { return failed >= failuresToGiveUp; }

private:
    static constexpr int failuresToGiveUp = 2;
    static constexpr int pauseMs = 500;

    QSet<const QObject *> answered; // pages whose renderer answered them
    QTimer pause;
    std::function<void()> remake;
    int failed = 0;
    bool remade = false;
};
