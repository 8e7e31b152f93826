/*
 * A widget of no size that takes neither focus nor mouse, and has assistive technology speak a
 * line as a notification.
 */
#include "AccessibleNotice.h"

#include <QAccessibleWidget>

AccessibleNotice::AccessibleNotice(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    hide();
}

void AccessibleNotice::say(const QString &text)
{
    // A screen reader reads a notification as it becomes visible.
    hide();
    // Set while hidden, so the new text is in place when the widget appears.
    setAccessibleName(text);
    show();
}

QAccessibleInterface *AccessibleNotice::accessible(const QString &classname, QObject *object)
{
    // Null leaves other classes to Qt's remaining factories.
    if (classname != QLatin1String("AccessibleNotice") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
}
