#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

class QLabel;
class QWebEnginePage;
class QWidget;

// How often the pane starts a renderer again. One that ends within moments of its start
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

    // Times the starts of the page's renderers.
    void follow(QWebEnginePage *page);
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
    // A renderer that lived this long got through its start.
    static constexpr int startMs = 2000;
    static constexpr int failuresToGiveUp = 2;
    static constexpr int pauseMs = 500;

    QWidget *pane;
    QLabel *word = nullptr;
    QHash<const QObject *, QElapsedTimer> started;
    QTimer pause;
    std::function<void()> remake;
    int failed = 0;
    bool remade = false;
};
