#pragma once

#include <QFrame>

class QAccessibleInterface;

// A group box without a caption, as the form's are: drawn as a styled panel frame, and read
// by assistive technology as a grouping. (A QFrame is read as a window's frame; a screen
// reader then takes it for the window, finds it inactive and stays silent inside it.)
class TGroupBox : public QFrame
{
    Q_OBJECT

public:
    using QFrame::QFrame;

    // Its accessible interface, for QAccessible::installFactory.
    static QAccessibleInterface *accessible(const QString &classname, QObject *object);
};
