#pragma once

#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace Ui {
class TForm1;
}

// The main window. Layout, texts and fonts come from Unit1.ui; the code sets
// the caption and reacts to the controls.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Runs once, after the window is built and published in Form1, before it is shown.
    void FormCreate();

    void Button2Click();
    void Button1Click();
    void Button_StopClick();
    void Edit1DblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TForm1> ui;
    // The QR pane's engine: an off-the-record profile and its page, which goes first.
    std::unique_ptr<QWebEngineProfile> paneProfile;
    std::unique_ptr<QWebEnginePage> panePage;

public:
    // The controls, as the form declares them.
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QFrame *GroupBox1;
    QPushButton *Button2;
    QStatusBar *StatusBar1;
    QFrame *GroupBox2;
    QPushButton *Button1;
    QPushButton *Button_Stop;
    QFrame *GroupBox3;
    QLabel *Label2;
    QLineEdit *Edit_SoftVer;
    QLabel *Label1;
    QLineEdit *Edit1;
    QWebEngineView *WebBrowser1;
};

extern TForm1 *Form1;
