#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWebEnginePage;
class QWebEngineView;
class QWidget;

// Holds a lookup's page to a bounded cost. While it loads, and for a moment after (a picture
// is decoded once it has come), the memory its renderer takes; any picture it shows, by its
// size decoded, before the decode; and once it has loaded, the processor, whenever it draws
// anew. A page that passes is refused: the pane gives it up for its own word, and it stops. A
// page that has loaded and drawn itself, as a code does, costs no further look.
class PageBudget : public QObject
{
    Q_OBJECT

public:
    explicit PageBudget(QWebEngineView *pane);

    // One lookup may take the whole process tree this much above what it takes idle.
    static constexpr qint64 memoryBytes = qint64(1) << 30;

    // Follows the lookup now loading on the page, in place of any earlier one.
    void watch(QWebEnginePage *page);

signals:
    // The page the pane shows passed its budget: the pane says the text in its place, at once.
    void refused(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lookAtProcessor();
    void sampleMemory();
    void sampleProcessor();
    void loaded(bool ok);
    void checkPictures();
    void refuse(const QString &text);
    void stop();
    bool shown() const;

    QWebEngineView *pane;
    QPointer<QWebEnginePage> page;
    QPointer<QWidget> surface; // where the engine draws the page
    QTimer memory, processor;
    QElapsedTimer sinceLoad, sinceSample;
    qint64 rendererPid = 0;
    qint64 rendererStartKiB = 0, ownStartKiB = 0;
    qint64 lastCpuNs = 0;
    int busySamples = 0;
};
