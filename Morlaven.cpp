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
    // Should the engine lose what starts its renderers (its zygote, killed), the program
    // starts again in its own place, as it was started.
    constexpr int startAgain = -2;
    QObject::connect(Form1->WebBrowser1, &TWebBrowser::engineLost, &app, [] { QApplication::exit(startAgain); });

    const int exitCode = app.exec();
    delete Form1;
    if (exitCode == startAgain)
        startProgramAgain(argv);
    return exitCode;
}
