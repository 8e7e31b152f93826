#include "QrPicture.h"

#include "ImageSaver.h"

#include <QPointer>
#include <QWebEngineScript>
#include <QWebEngineView>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QrDecoded decodeQrCode(const QImage &picture)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    // zxing-cpp 2 throws on an image of no pixels, where 1.4 found nothing.
    if (gray.isNull())
        return {};
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    const auto result = ZXing::ReadBarcode(
        view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
    if (!result.isValid())
        return {};
    return {QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel())};
}

QString QrPicture::refusal() const
{
    if (!taken)
        return QStringLiteral("还在读取图片，请稍后再试。");
    if (size.width() > maxSide || size.height() > maxSide)
        return QStringLiteral("图片有 %1×%2 像素，大于 %3×%3。").arg(size.width()).arg(size.height()).arg(maxSide);
    if (bytes > ImageSaver::maxImageBytes)
        return QStringLiteral("图片大于 %1 MiB。").arg(ImageSaver::maxImageBytes >> 20);
    if (!pixels)
        return QStringLiteral("图片未能读取。");
    if (text.isNull())
        return QStringLiteral("图片中没有可以读出的二维码。");
    return {};
}

// The names of the picture types a code comes in, by the type the server gave.
static QString typeName(const QString &mime)
{
    static const QList<std::pair<QLatin1String, QString>> names{
        {QLatin1String("image/png"), QStringLiteral("PNG")},
        {QLatin1String("image/jpeg"), QStringLiteral("JPEG")},
        {QLatin1String("image/gif"), QStringLiteral("GIF")},
        {QLatin1String("image/webp"), QStringLiteral("WebP")},
        {QLatin1String("image/bmp"), QStringLiteral("BMP")},
        {QLatin1String("image/svg+xml"), QStringLiteral("SVG")},
    };
    for (const auto &[type, name] : names)
        if (mime == type)
            return name;
    return {};
}

// Says in the pane's description what the code carries, on the pane and on the engine's
// surface, which has the focus when a screen reader reads the pane.
void QrPicture::describe(QWebEngineView *pane, const QString &text)
{
    QString line;
    if (!text.isNull()) {
        line = QStringLiteral("二维码内容：") + text;
        for (QChar &c : line)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                c = QLatin1Char(' ');
    }
    pane->setAccessibleDescription(line);
    if (QWidget *surface = pane->focusProxy())
        surface->setAccessibleDescription(line);
}

// The engine has the picture already, decoded: its pixels come over through a canvas, in a
// world of the program's own where nothing of the page's can change them, and only when the
// picture is no bigger than the program takes in. The document is the picture itself, so
// the canvas may be read. Its bytes and type are those of the answer that brought it.
void QrPicture::take(QWebEnginePage *page, const std::function<void(const QrPicture &)> &done)
{
    const QString script = QStringLiteral(
        "(function (maxSide, maxBytes) {"
        " if (!document.contentType.startsWith('image/') || document.images.length !== 1) return null;"
        " const image = document.images[0];"
        " const entry = performance.getEntriesByType('navigation')[0];"
        " const bytes = entry ? entry.decodedBodySize : -1;"
        " const result = {src: image.src, type: document.contentType, bytes: bytes,"
        "                 width: image.naturalWidth, height: image.naturalHeight, data: ''};"
        " if (result.width > 0 && result.height > 0 && result.width <= maxSide && result.height <= maxSide"
        "     && bytes <= maxBytes) {"
        "  const canvas = document.createElement('canvas');"
        "  canvas.width = result.width;"
        "  canvas.height = result.height;"
        "  canvas.getContext('2d').drawImage(image, 0, 0);"
        "  result.data = canvas.toDataURL('image/png');"
        " }"
        " return result;"
        "})(%1, %2)").arg(maxSide).arg(ImageSaver::maxImageBytes);
    const QPointer<QWebEnginePage> guarded(page);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [guarded, done](const QVariant &result) {
        // A page that goes answers with nothing, from its destructor.
        if (!result.isValid() || !guarded)
            return;
        const QVariantMap found = result.toMap();
        QrPicture picture;
        picture.taken = true;
        picture.address = QUrl(found.value(QStringLiteral("src")).toString());
        picture.type = typeName(found.value(QStringLiteral("type")).toString());
        picture.bytes = found.value(QStringLiteral("bytes"), -1).toLongLong();
        picture.size = QSize(found.value(QStringLiteral("width")).toInt(), found.value(QStringLiteral("height")).toInt());
        const QString data = found.value(QStringLiteral("data")).toString();
        const QLatin1String prefix("data:image/png;base64,");
        if (data.startsWith(prefix)) {
            const QImage image = QImage::fromData(QByteArray::fromBase64(QStringView(data).mid(prefix.size()).toLatin1()), "PNG");
            if (image.size() == picture.size) {
                picture.pixels = true;
                const QrDecoded decoded = decodeQrCode(image);
                picture.text = decoded.text;
                picture.ecLevel = decoded.ecLevel;
            }
        }
        done(picture);
    });
}
