/*
 * Encodes a text as a QR code again and keeps it as a square grid of dark and light modules, quiet
 * zone included. make() fills the grid and hands it out only after decoding its own drawing. The
 * SVG and the painter's output are built from the same horizontal runs of dark modules, while the
 * image is filled module by module straight from the grid.
 */
#include "QrRedraw.h"

#include "QrPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <memory>

// The light border that readers need round a code, in modules.
static constexpr int quietZone = 4;

QrRedraw QrRedraw::make(const QString &text, const QString &ecLevel)
{
    static const QList<std::pair<QLatin1String, QRecLevel>> levels{
        {QLatin1String("L"), QR_ECLEVEL_L},
        {QLatin1String("M"), QR_ECLEVEL_M},
        {QLatin1String("Q"), QR_ECLEVEL_Q},
        {QLatin1String("H"), QR_ECLEVEL_H},
    };
    const auto level = std::find_if(levels.cbegin(), levels.cend(), [&](const auto &l) { return l.first == ecLevel; });
    // An unknown level, such as the empty one of a picture that was not decoded, gives a null
    // code.
    if (level == levels.cend() || text.isEmpty())
        return {};
    // Byte mode throughout: the text as UTF-8, whatever it holds, NUL characters too.
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest code that fits. The result is the library's own
    // allocation, so QRcode_free must release it.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          level->second),
        &QRcode_free);
    if (!code)
        return {}; // more than a code holds
    QrRedraw redraw;
    // A code of 21 modules gets 4 more on each side, so side is 29. The grid starts all light, and
    // the loops below skip the border.
    redraw.side = code->width + 2 * quietZone;
    redraw.dark.assign(size_t(redraw.side) * size_t(redraw.side), false);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            redraw.dark[size_t(y + quietZone) * size_t(redraw.side) + size_t(x + quietZone)] =
                code->data[y * code->width + x] & 1;
    // What it is for: that it reads as the code it was drawn from.
    const QrDecoded check = decodeQrCode(redraw.image(4));
    // The version and mask may differ from the first code's; only the text and the level must
    // match.
    if (check.text != text || check.ecLevel != ecLevel)
        return {};
    return redraw;
}

// Joins neighbouring dark modules of a row: light, dark, dark, light, dark gives runs at x 1 with
// length 2 and at x 4 with length 1.
std::vector<QrRedraw::Run> QrRedraw::runs() const
{
    std::vector<Run> found;
    for (int y = 0; y < side; ++y) {
        const auto row = dark.cbegin() + ptrdiff_t(y) * side;
        for (int x = 0; x < side;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < side && row[x])
                ++x;
            found.push_back({start, y, x - start});
        }
    }
    return found;
}

// The path is in modules, and the viewBox scales it to pixels: with side 29 and moduleSize 10 the
// picture is 290 wide. A run of 7 at 4, 4 becomes "M4 4h7v1h-7z".
QByteArray QrRedraw::svg(int moduleSize) const
{
    QByteArray path;
    for (const Run &run : runs()) {
        const QByteArray length = QByteArray::number(run.length);
        path += 'M' + QByteArray::number(run.x) + ' ' + QByteArray::number(run.y) + 'h' + length + "v1h-" + length + 'z';
    }
    const QByteArray n = QByteArray::number(side), pixels = QByteArray::number(side * moduleSize);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + pixels + "\" height=\"" + pixels
        + "\" viewBox=\"0 0 " + n + ' ' + n + "\" shape-rendering=\"crispEdges\">\n"
        + "<rect width=\"" + n + "\" height=\"" + n + "\" fill=\"#fff\"/>\n"
        + "<path fill=\"#000\" d=\"" + path + "\"/>\n</svg>\n";
}

// Needs a code that is not null, as the scale divides by side. After translate and scale one unit
// is one module, so runs are drawn with their grid coordinates; save and restore keep this from
// the caller's later drawing.
void QrRedraw::paint(QPainter *painter, const QRectF &target) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(target, Qt::white);
    painter->translate(target.topLeft());
    painter->scale(target.width() / side, target.height() / side);
    // One path, so that no seam shows between neighbouring modules.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const Run &run : runs())
        path.addRect(run.x, run.y, run.length, 1);
    painter->fillPath(path, Qt::black);
    painter->restore();
}

// Each dark module blackens moduleSize pixels on moduleSize lines. scanLine finds each line, since
// lines in a QImage may be padded.
QImage QrRedraw::image(int moduleSize) const
{
    QImage image(side * moduleSize, side * moduleSize, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (dark[size_t(y) * size_t(side) + size_t(x)])
                for (int dy = 0; dy < moduleSize; ++dy)
                    std::fill_n(image.scanLine(y * moduleSize + dy) + x * moduleSize, moduleSize, 0);
    return image;
}
