#pragma once

#include <QWidget>

class QAccessibleInterface;

// A line for assistive technology that draws nothing: it appears as a notification,
// which a screen reader reads out as it comes, without the focus moving.
class AccessibleNotice : public QWidget
{
    Q_OBJECT

public:
    explicit AccessibleNotice(QWidget *parent);

    void say(const QString &text);

    // Its accessible interface, for QAccessible::installFactory.
    static QAccessibleInterface *accessible(const QString &classname, QObject *object);
};
