// The database verification tool: checks a repository folder and reports
// what is damaged, without changing anything.
//
//   Brennick <repository folder>
//   Brennick --window [--] <repository folder>
//
// The console mode prints the report; the password of an encrypted database
// is read from standard input. With --window the check runs at once in a
// window that shows the report and asks for a password in a dialog.
// Exit code 0: nothing wrong; 1: damage found; 2: not checked or wrong use;
// 3: the repository was in use and could not be checked now (try again).
#include "OxFormDBCheck.h"
#include "OxToolConsole.h"
#include "OxUDBCheckJob.h"
#include "OxUDBTools.h"
#include "OxUDBVerify.h"
#include "OxUFoundationUi.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int Usage()
{
    ToolMessage(QStringLiteral("Usage: Brennick [--window [--]] <repository folder>\n"
                               "Checks the repository in that folder and reports what is damaged.\n"
                               "The password of an encrypted database is read from standard input;\n"
                               "--window shows the report in a window and asks for it there."));
    return TOxDBVerifier::dvrNotChecked;
}

int RunWindow(int argc, char* argv[], const QString& folder)
{
    QApplication app(argc, argv);
    InstallFoundationUi();
    std::unique_ptr<TFormDBCheck> form(TFormOxBase::Create<TFormDBCheck>());
    form->SetFolder(folder);
    // Started by the program after it has ended: the check starts at once.
    QTimer::singleShot(0, form.get(), &TFormDBCheck::Start);
    form->ShowModal();
    return form->Result();
}

int RunConsole(int argc, char* argv[], const QString& folder)
{
    QCoreApplication app(argc, argv);
    TOxDBVerifier verifier(folder);
    if (OxSqliteFileIsEncrypted(QDir(folder).filePath(OxRepositoryDatabaseFileName))
        && !ReadPasswordLine(QStringLiteral("Password: "), verifier.Password)) {
        ToolMessage(QStringLiteral("ERROR: The database is encrypted: its password is needed"));
        return TOxDBVerifier::dvrNotChecked;
    }
    const TOxDBVerifier::TResult result = verifier.Run();
    for (const QString& line : verifier.Report())
        std::printf("%s\n", line.toLocal8Bit().constData());
    std::printf("%s\n", TOxDBCheckJob::ResultText(result).toLocal8Bit().constData());
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QString folder;
    bool window = false;
    if (!ParseToolArguments(argc, argv, folder, window))
        return Usage();
    return window ? RunWindow(argc, argv, folder) : RunConsole(argc, argv, folder);
}
