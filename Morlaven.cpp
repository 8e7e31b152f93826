#include "LookupMessages.h"
#include "ProcessSetup.h"
#include "StyleManager.h"
#include "Unit1.h"
#include "identity.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    std::vector<char *> arguments = prepareProcess(argc, argv);
    int argumentCount = int(arguments.size());
    QApplication app(argumentCount, arguments.data());
    prepareApplication();

    // The style must be in place before any window is built.
    TStyleManager::TrySetStyle(QStringLiteral("Metropolis UI Blue"), true);

    QApplication::setApplicationName(QStringView(core::Title).toString());

    Form1 = new TForm1;
    Form1->FormCreate();
    Form1->show();
    // Started again after the engine was lost: the id typed then, looked up once more.
    bool again = false;
    if (const std::optional<QString> &lookup = handedLookup()) {
        Form1->Edit1->setText(*lookup);
        Form1->Button_StopClick();
        again = true;
    }
    // Should the engine lose what starts its renderers (its zygote, killed), the program
    // starts again in its own place, as it was started: at most once for each press of
    // "查看", so a start that fails the same way says so and stays.
    QObject::connect(Form1->Button_Stop, &QPushButton::clicked, &app, [&again] { again = false; });
    constexpr int startAgain = -2;
    QObject::connect(Form1->WebBrowser1, &TWebBrowser::engineLost, &app, [&again] {
        if (again)
            Form1->WebBrowser1->showWord(LookupMessages::text(LookupMessages::Cause::EngineLostAgain));
        else
            QApplication::exit(startAgain);
    });

    const int exitCode = app.exec();
    const QString typed = Form1->Edit1->text();
    delete Form1;
    if (exitCode == startAgain)
        startProgramAgain(argv, typed);
    return exitCode;
}
