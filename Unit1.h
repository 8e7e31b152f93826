#pragma once

#include "ui_Unit1.h"

#include <QWidget>

// The main window. Layout, texts and fonts come from Unit1.ui, whose controls are this
// class's named members; the code sets the caption and reacts to the controls.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The creation handler: runs once the window is built and published in Form1,
    // before it is first shown.
    void FormCreate();

    void Button2Click();
    void Button1Click();
    void Button_StopClick();
    void Edit1DblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where the form's controls sit in a window made larger than the form.
    QPoint formOffset;
};

extern TForm1 *Form1;
