#include "FormUnderTest.h"

#include "QrDecode.h"
#include "Unit1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

void openForm1(const QString &version)
{
    Form1 = new TForm1;
    if (!version.isNull())
        Form1->Edit_SoftVer->setText(version);
    Form1->FormCreate();
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        qWarning("the main window was not exposed");
}

QImage grabPane()
{
    const QPoint origin = Form1->WebBrowser1->mapTo(Form1, QPoint(0, 0));
    const QSize size = Form1->WebBrowser1->size();
    return Form1->screen()
        ->grabWindow(Form1->winId(), origin.x(), origin.y(), size.width(), size.height())
        .toImage();
}

QString paneQr()
{
    return decodeQr(grabPane());
}

static ButtonOnScreen measureButton(QWidget *button)
{
    const QRect rect(button->mapTo(Form1, QPoint(0, 0)), button->size());
    const QPoint probe(rect.left() + 6, rect.center().y()); // clear of the caption
    return {rect.center(), probe, Form1->grab(QRect(probe, QSize(1, 1))).toImage().pixel(0, 0)};
}

std::optional<FormButtons> measureFormButtons()
{
    TForm1 form;
    Form1 = &form;
    form.FormCreate();
    form.show();
    std::optional<FormButtons> buttons;
    if (QTest::qWaitForWindowExposed(&form))
        buttons = FormButtons{measureButton(form.Button_Stop), measureButton(form.Button2)};
    Form1 = nullptr;
    return buttons;
}
