#pragma once

#include "ui_QrProperties.h"

#include <QDialog>

struct QrPicture;

// What the program knows of the code's picture: its address, type, size and what the code
// carries, each value selectable, to be copied.
class QrProperties : public QDialog, private Ui::QrProperties
{
    Q_OBJECT

public:
    static void present(QWidget *parent, const QrPicture &picture);

private:
    QrProperties(QWidget *parent, const QrPicture &picture);
};
