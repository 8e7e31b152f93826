/*
 * Fills a modal dialog from a QrPicture while it is being built, and then only shows it.
 */
#include "QrProperties.h"

#include "QrPicture.h"

QrProperties::QrProperties(QWidget *parent, const QrPicture &picture) : QDialog(parent)
{
    setupUi(this);
    const QString unknown = QStringLiteral("未知");
    Edit_Address->setText(picture.address.toString());
    // Shows a long address from its beginning, not its end.
    Edit_Address->setCursorPosition(0);
    Edit_Type->setText(picture.type.isEmpty() ? unknown : picture.type);
    // Only a negative count is unknown; 0 is shown as a size.
    Edit_Bytes->setText(picture.bytes < 0 ? unknown : QStringLiteral("%1 字节").arg(picture.bytes));
    Edit_Pixels->setText(picture.size.isEmpty() ? unknown
                                                : QStringLiteral("%1×%2 像素").arg(picture.size.width()).arg(picture.size.height()));
    // An empty refusal means the text was read, so either the text or the reason shows, not both.
    const QString why = picture.refusal();
    Label_Text->setVisible(why.isEmpty());
    Edit_Text->setVisible(why.isEmpty());
    Edit_Text->setPlainText(picture.text);
    Label_Why->setVisible(!why.isEmpty());
    Label_Why->setText(QStringLiteral("二维码的内容未能读出：") + why);
}

void QrProperties::present(QWidget *parent, const QrPicture &picture)
{
    QrProperties dialog(parent, picture);
    dialog.exec();
}
