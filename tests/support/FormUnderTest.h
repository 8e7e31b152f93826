#pragma once

#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

// Opens the main window as the main body does (built, published in Form1, creation
// handler, shown). Before the creation handler, a non-null version replaces the hidden
// field's text.
void openForm1(const QString &version = {});
// Deletes the main window, and empties Form1.
void closeForm1();

// A click on "查看", as the user gives it.
void clickView();
// The text typed into the account field in place of what it held, as the user types it.
void typeIntoEdit1(const QString &text);
// Types the id and clicks "查看"; the pane then shows that id's code.
void showQr(const QString &id);

// How long a lookup may take to show in the pane, in milliseconds.
constexpr int loadTimeout = 30000;

// The pane as the window last handed it to the display server.
QImage grabPane();
// Any control of the main window as the user sees it.
QImage grabShown(const QWidget *widget);
// The text of the QR code the pane shows, or a null string when it shows none.
QString paneQr();

// The pane's context menu, opened with a right-click on the middle of the pane, where the
// engine centres the picture; null when none opened.
QMenu *openPaneMenu();
// Chooses the item with that text in the pane's context menu.
void choose(const QString &menuText);

// Waits until the condition holds, letting the engine run meanwhile as QTRY_VERIFY does
// (QTest::qWaitFor handles only the events already posted at each turn, and the engine posts
// one for each of its tasks). Gives up at once when the test has failed already.
bool waitUntil(const std::function<bool()> &condition, int timeout = loadTimeout);
// Waits, at most loadTimeout, until the condition holds or the pane can no longer change:
// nothing is loading in it (nothing was asked for, or the load is over and has painted
// something) and its picture has stayed the same for a moment. Returns the condition.
bool waitForPane(const std::function<bool()> &condition);
// The pane's QR code, once it is the expected one or once the pane has settled on another.
QString paneQrOnceShown(const QString &expected);
// The text the pane shows, as a screen reader reads it.
QString paneText();

// Where a button sits inside the window, and a point and colour that tell it is drawn.
struct ButtonOnScreen {
    QPoint centre, probe;
    QRgb drawn = 0;
};
// The buttons of a window like the program's, and its caption, for driving the program's
// own window from outside: measured on one built, created and shown here, in whatever style
// is set. Nothing when that window was never exposed.
struct FormButtons {
    ButtonOnScreen view, exit;
    QString caption;
    QRect pane;  // the QR pane, inside the window
    QRect field; // the id's field, inside the window
};
std::optional<FormButtons> measureFormButtons();
