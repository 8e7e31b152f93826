/*
 * Reads the text of a QR code in a picture with ZXing, after turning the picture into 8-bit gray;
 * one without a readable code gives a null string.
 */
#include "QrDecode.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QString decodeQr(const QImage &picture)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    const auto result = ZXing::ReadBarcode(
        view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
    if (!result.isValid())
        return {};
    return QString::fromStdString(result.text());
}
