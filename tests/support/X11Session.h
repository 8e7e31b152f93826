#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// A second client of the X server, seeing and driving other processes' windows
// as a user and a window manager would.
class X11Session
{
public:
    struct TopLevel {
        unsigned long id = 0;
        QString title;
        QString wmClass;
        bool dialog = false;
        QRect geometry; // in root coordinates
        QSize minSize, maxSize;
        QList<QSize> iconSizes; // from _NET_WM_ICON
    };

    // The display named, or DISPLAY's.
    explicit X11Session(const QByteArray &name = {});
    ~X11Session();
    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    QSize screenSize() const;
    // Mapped top-level windows that belong to the process.
    QList<TopLevel> mappedWindowsOf(qint64 pid) const;

    // What the screen shows there (24-bit TrueColor, as Xvfb runs here).
    QImage grab(const QRect &rootArea) const;
    // Colour on the screen, as 0xffRRGGBB.
    unsigned int pixel(QPoint rootPos) const { return grab(QRect(rootPos, QSize(1, 1))).pixel(0, 0); }
    // With the left button, or another (3 is the right one).
    void click(QPoint rootPos, unsigned int button = 1);
    // A left-button drag, step by step.
    void press(QPoint rootPos);
    void moveTo(QPoint rootPos);
    void release();
    void pressKey(unsigned long window, unsigned long keysym);
    // What a tiling window manager does to every window.
    void resize(unsigned long window, QSize size);
    // What a window manager sends when the user clicks the close box.
    void requestClose(unsigned long window);

private:
    struct _XDisplay *display;
};
