#include "PaneEngine.h"
#include "StyleManager.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    std::vector<char *> arguments = preparePaneEngine(argc, argv);
    int argumentCount = int(arguments.size());
    QApplication app(argumentCount, arguments.data());

    // The style must be in place before any window is built.
    TStyleManager::TrySetStyle(QStringLiteral("Metropolis UI Blue"), true);

    QApplication::setApplicationName(QStringLiteral("Quelmarin"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(APPLICATION_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quelmarin-48.png")));

    // The creation handler runs once the window is built and published in Form1,
    // and before it is first shown.
    Form1 = new TForm1;
    Form1->FormCreate();
    Form1->show();

    const int exitCode = app.exec();
    delete Form1;
    return exitCode;
}
