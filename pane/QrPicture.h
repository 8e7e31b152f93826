#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class QWebEnginePage;
class QWebEngineView;

// The code's picture as the pane shows it, taken into the program's memory within the
// limits of "复制图片", and what the code in it carries.
struct QrPicture
{
    // None bigger is taken in: a picture of a code is a few hundred pixels wide.
    static constexpr int maxSide = 4096;

    bool taken = false;  // the program has looked at the picture
    QUrl address;
    QString type;        // "PNG", "JPEG", …; empty when the server named no picture type
    qint64 bytes = -1;   // as the server sent them; -1 when not known
    QSize size;          // in pixels
    bool pixels = false; // its pixels came in, to be read
    QString text;        // what the code carries; null when no code could be read
    QString ecLevel;     // the code's error correction: "L", "M", "Q" or "H"

    // Why the code's text cannot be had, in the program's own words; empty when it can.
    QString refusal() const;

    // Takes in the picture that the page shows and reads the code in it; what it found goes to
    // done, unless the page has gone first.
    static void take(QWebEnginePage *page, const std::function<void(const QrPicture &)> &done);
    // Says in the pane's accessible description what the code it shows carries (nothing for
    // a null text).
    static void describe(QWebEngineView *pane, const QString &text);
};

// The text and error-correction level of the QR code in the picture; a null text when
// it holds none that can be read.
struct QrDecoded
{
    QString text;
    QString ecLevel;
};
QrDecoded decodeQrCode(const QImage &picture);
