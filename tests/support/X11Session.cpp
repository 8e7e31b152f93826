/*
 * Acts as a second X client beside the program under test: it finds the program's windows by
 * process id, reads what they tell the window manager, copies pixels off the screen and sends
 * input as a user would. All methods share the one display connection opened by the constructor.
 * Input and window requests are flushed but not waited for, so a test has to allow time for the
 * program to react. mappedWindowsOf() supplies the window ids that pressKey(), resize() and
 * requestClose() take.
 */
#include "X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>

// Other clients' windows can go away between two requests about them; Xlib's default
// handler would end this process for that.
static int ignoreVanishedWindows(Display *display, XErrorEvent *error)
{
    // Returning lets the call that hit the error fail through its own result. BadMatch also comes
    // from grabbing an area that lies partly off the screen.
    if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
        return 0;
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    qFatal("X error %s (request %d)", text, int(error->request_code));
}

// With an empty name Xlib takes the display from the DISPLAY variable.
X11Session::X11Session(const QByteArray &name) : display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()))
{
    if (!display)
        qFatal("cannot open the X display");
    // Xlib has one error handler for the whole process, so this covers its other Xlib connections
    // too.
    XSetErrorHandler(ignoreVanishedWindows);
}

X11Session::~X11Session()
{
    XCloseDisplay(display);
}

QSize X11Session::screenSize() const
{
    return {DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

// Returns the raw bytes of a window property, or an empty array when it is missing, has another
// type or the window is gone. The length asked for counts 32-bit units, so at most 256 KiB of
// property data is read.
static QByteArray property(Display *display, Window window, const char *name, Atom type)
{
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    QByteArray value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False, type,
                           &actualType, &format, &count, &after, &data) == Success && data) {
        // Xlib hands over 32-bit items as longs, whatever a long's size. Two items of format 32
        // therefore take 16 bytes where a long has 8, and callers must read them as longs.
        value = QByteArray(reinterpret_cast<const char *>(data), int(count * (format == 32 ? sizeof(long) : format / 8)));
        XFree(data);
    }
    return value;
}

QList<X11Session::TopLevel> X11Session::mappedWindowsOf(qint64 pid) const
{
    QList<TopLevel> found;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // Has the server process what was sent before, so that the list reflects it.
    XSync(display, False);
    // Gives the root's direct children only, from the bottom of the stack to the top, and the
    // result keeps that order.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        const Window w = children[i];
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable)
            continue;
        const QByteArray pidValue = property(display, w, "_NET_WM_PID", XA_CARDINAL);
        // A window that doesn't state its process id can't be matched and is left out.
        if (pidValue.size() < int(sizeof(long)) || *reinterpret_cast<const long *>(pidValue.constData()) != pid)
            continue;

        TopLevel top;
        top.id = w;
        top.title = QString::fromUtf8(property(display, w, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False)));
        // WM_CLASS holds two strings, each ended by a zero byte; they come out as one text with a
        // space between.
        top.wmClass = QString::fromLatin1(property(display, w, "WM_CLASS", XA_STRING).replace('\0', ' ').trimmed());
        const QByteArray types = property(display, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        const Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        // A window may list several types in order of preference; one dialog entry among them is
        // enough.
        for (qsizetype at = 0; at + qsizetype(sizeof(Atom)) <= types.size(); at += sizeof(Atom))
            top.dialog = top.dialog || *reinterpret_cast<const Atom *>(types.constData() + at) == dialogType;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        top.geometry = QRect(x, y, attributes.width, attributes.height);
        XSizeHints hints;
        long supplied = 0;
        if (XGetWMNormalHints(display, w, &hints, &supplied)) {
            // A limit counts only when its flag is set; otherwise the size keeps its default.
            if (hints.flags & PMinSize)
                top.minSize = QSize(hints.min_width, hints.min_height);
            if (hints.flags & PMaxSize)
                top.maxSize = QSize(hints.max_width, hints.max_height);
        }
        const QByteArray icons = property(display, w, "_NET_WM_ICON", XA_CARDINAL);
        const auto *icon = reinterpret_cast<const long *>(icons.constData());
        const qsizetype longs = icons.size() / qsizetype(sizeof(long));
        // Each icon is its width, its height and then one long per pixel, so after a 16 x 16 icon
        // the next starts 258 longs on. The condition makes sure that both sizes are there to
        // read.
        for (qsizetype at = 0; at + 2 <= longs; at += 2 + icon[at] * icon[at + 1])
            top.iconSizes << QSize(int(icon[at]), int(icon[at + 1]));
        found << top;
    }
    XFree(children);
    return found;
}

QImage X11Session::grab(const QRect &rootArea) const
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), rootArea.x(), rootArea.y(), rootArea.width(),
                              rootArea.height(), AllPlanes, ZPixmap);
    if (!image)
        return {};
    // The QImage only wraps the pixels that XDestroyImage() frees, hence the deep copy. The format
    // expects a screen with 32 bits per pixel.
    const QImage copy = QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                               image->bytes_per_line, QImage::Format_RGB32)
                            .copy();
    XDestroyImage(image);
    return copy;
}

void X11Session::click(QPoint rootPos, unsigned int button)
{
    // The pointer moves first because a faked button acts where the pointer is. The last argument
    // of these calls is a delay, and CurrentTime is 0, so they follow each other at once.
    XTestFakeMotionEvent(display, DefaultScreen(display), rootPos.x(), rootPos.y(), CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
}

void X11Session::press(QPoint rootPos)
{
    // The button stays down until release(), so calls to moveTo() in between make a drag.
    moveTo(rootPos);
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    XFlush(display);
}

void X11Session::moveTo(QPoint rootPos)
{
    XTestFakeMotionEvent(display, DefaultScreen(display), rootPos.x(), rootPos.y(), CurrentTime);
    XFlush(display);
}

void X11Session::release()
{
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    XFlush(display);
}

void X11Session::pressKey(unsigned long window, unsigned long keysym)
{
    // Faked keys go to the window with the focus, so it is set first. Only the key itself is
    // pressed, without modifiers, so a capital's keysym types the small letter.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

void X11Session::resize(unsigned long window, QSize size)
{
    XResizeWindow(display, window, unsigned(size.width()), unsigned(size.height()));
    XFlush(display);
}

void X11Session::requestClose(unsigned long window)
{
    // Asks the window's own client to close it, as a window manager's close button does, so the
    // program can still run its close handling or decline.
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}
