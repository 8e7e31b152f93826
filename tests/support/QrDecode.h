#pragma once

#include <QImage>
#include <QString>

// Text of the QR code found in the picture, or a null string when there is none.
QString decodeQr(const QImage &picture);
