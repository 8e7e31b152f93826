#pragma once

#include <QString>

class QPrinter;
class QWidget;
class QrRedraw;

// Prints the code on a page of its own: the code alone, centred, its modules sharp at any
// size, with the account id as typed in small type under it.
class QrPrint
{
public:
    // Asks with the print dialog, where the code's width can be changed too, then prints.
    static void print(QWidget *parent, const QrRedraw &code, const QString &id);
    // Shows the page as it will print, from where it can be printed.
    static void preview(QWidget *parent, const QrRedraw &code, const QString &id);
    // Draws the page on the printer, the code widthMm wide (less where the page is smaller);
    // false when the printer could not be started or finished.
    static bool paint(QPrinter *printer, const QrRedraw &code, const QString &id, double widthMm);

    // How wide the code prints unless the user chooses otherwise.
    static constexpr double defaultWidthMm = 80;
};
