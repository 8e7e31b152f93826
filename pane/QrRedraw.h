#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

class QPainter;
class QRectF;

// A QR code drawn again from the text it carries, with the error correction it had: sharp at
// any size, on paper or as a vector picture.
class QrRedraw
{
public:
    // The code for the text at the level ("L", "M", "Q" or "H"), once it reads back as the
    // same text; a null one when the text does not fit or the drawing reads otherwise.
    static QrRedraw make(const QString &text, const QString &ecLevel);

    bool isNull() const { return side == 0; }
    // Modules across, with the quiet zone round the code.
    int modules() const { return side; }
    // An SVG picture of the code, each module a square of the given size in pixels.
    QByteArray svg(int moduleSize) const;
    // Draws the code, white quiet zone and all, filling the square target.
    void paint(QPainter *painter, const QRectF &target) const;
    QImage image(int moduleSize) const;

private:
    struct Run {
        int x, y, length;
    };
    // The dark modules, run by run along each row.
    std::vector<Run> runs() const;

    int side = 0;
    std::vector<bool> dark; // row by row, quiet zone included
};
