/*
 * Lays a redrawn code and the account id on one page, for the print dialog or for the preview.
 * Both ways end in paint(), so the preview and the paper share one layout. They also share the
 * width last accepted in the print dialog, which the preview reads but does not change. When
 * paint() returns false, the user gets a message box.
 */
#include "QrPrint.h"

#include "QrRedraw.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

// The width the user last chose, for the rest of the run.
static double chosenWidthMm = QrPrint::defaultWidthMm;

// The code must not be null: QrRedraw::paint divides by its module count.
bool QrPrint::paint(QPrinter *printer, const QrRedraw &code, const QString &id, double widthMm)
{
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    // The painter's origin is the printable area's corner.
    const QRectF page(QPointF(), printer->pageLayout().paintRectPixels(printer->resolution()).size());
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(9);
    painter.setFont(font);
    // Measured through the painter, not the font alone, so that the height is in the printer's
    // pixels.
    const qreal lineHeight = painter.fontMetrics().height();
    const qreal gap = lineHeight / 2;
    // Dots per inch over 25.4 mm: at 1200 dpi that is about 47.2 pixels a millimetre, so 80 mm
    // takes about 3780.
    const qreal perMm = printer->resolution() / 25.4;
    const qreal side = std::min({widthMm * perMm, page.width(), page.height() - gap - lineHeight});
    // Centred on the page as a whole, the id with it.
    const qreal top = page.top() + (page.height() - side - gap - lineHeight) / 2;
    const QRectF square(page.left() + (page.width() - side) / 2, top, side, side);
    code.paint(&painter, square);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(page.left(), square.bottom() + gap, page.width(), lineHeight),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, id);
    return painter.end();
}

static void sayNotPrinted(QWidget *parent)
{
    QMessageBox::warning(parent, QStringLiteral("打印图片"),
                         QStringLiteral("二维码没有打印：打印机未能开始打印，或者文件未能写入。请检查打印机或者所选的文件。"));
}

void QrPrint::print(QWidget *parent, const QrRedraw &code, const QString &id)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(id);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印图片"));
    auto *sizeTab = new QWidget;
    sizeTab->setWindowTitle(QStringLiteral("二维码"));
    auto *width = new QDoubleSpinBox(sizeTab);
    width->setObjectName(QStringLiteral("Spin_Width"));
    width->setRange(1, 100);
    width->setDecimals(1);
    width->setSuffix(QStringLiteral(" 厘米"));
    width->setValue(chosenWidthMm / 10);
    auto *layout = new QFormLayout(sizeTab);
    layout->addRow(QStringLiteral("二维码宽度(&W)："), width);
    // The dialog takes ownership of the tab, so the spin box can still be read after exec()
    // returns.
    dialog.setOptionTabs({sizeTab});
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The box shows centimetres, the variable holds millimetres: 8.0 is kept as 80. A cancelled
    // dialog leaves the old width.
    chosenWidthMm = width->value() * 10;
    if (!paint(&printer, code, id, chosenWidthMm))
        sayNotPrinted(parent);
}

void QrPrint::preview(QWidget *parent, const QrRedraw &code, const QString &id)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(id);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印预览"));
    bool failed = false;
    // The preview may ask for the page more than once, so a failure is only noted here and told
    // once, after the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter *target) {
        if (!paint(target, code, id, chosenWidthMm))
            failed = true;
    });
    dialog.exec();
    if (failed)
        sayNotPrinted(parent);
}
