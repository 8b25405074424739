#include "OxFormUpgrade210.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TFormUpgrade210 form;
    form.SetArguments(QApplication::arguments().mid(1));
    form.show();
    application.exec();
    return form.ExitCode();
}
