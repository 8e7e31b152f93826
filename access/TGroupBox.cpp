/*
 * Gives Qt a grouping interface for widgets of one class name, and null for any other object.
 */
#include "TGroupBox.h"

#include <QAccessibleWidget>

QAccessibleInterface *TGroupBox::accessible(const QString &classname, QObject *object)
{
    if (classname != QLatin1String("TGroupBox") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
}
