#include "OxFormUpgrade210.h"
#include "OxUFoundationUi.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The wizard's questions and its result are message boxes the user
    // answers: without a prompter each would count as cancelled unseen.
    InstallFoundationUi();
    TFormUpgrade210 form;
    form.SetArguments(QApplication::arguments().mid(1));
    // The wizard hides itself while it converts, so no window is closed when
    // it ends, and the progress window closing before the result is told
    // must not end it: the wizard's end, not the last window's, ends the program.
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(&form, &QDialog::finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    application.exec();
    UninstallFoundationUi();
    return form.ExitCode();
}
