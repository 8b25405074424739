// The database encryption tool: encrypts, decrypts or changes the password
// of the database of a repository folder.
//
//   Sorvane <repository folder>
//   Sorvane --window [--] <repository folder>
//
// Passwords are read from standard input, one a line, never from the
// command line (where other users could see them): for an encrypted
// database first its password, then the new password, which an empty line
// leaves out to store the database unencrypted. A password is taken as
// typed, blanks at its ends included, as the program's prompt takes it. At a
// terminal the new password is asked twice. Progress goes to standard error.
// With --window the passwords are typed into a small window instead.
// Exit code 0: done; 1: failed, the database unchanged; 2: wrong use.
#include "OxFormDBCrypt.h"
#include "OxToolConsole.h"
#include "OxUCvRepository.h"
#include "OxUDBCrypt.h"
#include "OxUDBCryptInput.h"
#include "OxUDBTools.h"
#include "OxUFoundationUi.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <memory>
#include <unistd.h>

namespace {

int Usage()
{
    ToolMessage(QStringLiteral("Usage: Sorvane [--window [--]] <repository folder>\n"
                               "Encrypts, decrypts or changes the password of the repository's database.\n"
                               "Passwords are read from standard input, one a line; an empty new\n"
                               "password stores the database unencrypted. --window asks for them in a window."));
    return 2;
}

int RunWindow(int argc, char* argv[], const QString& folder)
{
    QApplication app(argc, argv);
    InstallFoundationUi();
    std::unique_ptr<TFormDBCrypt> form(TFormOxBase::Create<TFormDBCrypt>());
    form->SetFolder(folder);
    form->ShowModal();
    return form->State() == TFormDBCrypt::stCompleted ? 0 : 1;
}

int RunConsole(int argc, char* argv[], const QString& folder)
{
    QCoreApplication app(argc, argv);
    TOxDBCrypt crypt(folder);
    TOxDBCryptInput input;
    input.Encrypted = OxSqliteFileIsEncrypted(crypt.FileName());
    if (input.Encrypted
        && (!ReadPasswordLine(QStringLiteral("Current password: "), input.OldPassword)
            || input.OldPassword.isEmpty())) {
        ToolMessage(QStringLiteral("The database is encrypted: its password is needed."));
        return 2;
    }
    // Only an empty line decrypts: input that ends early changes nothing.
    if (!ReadPasswordLine(QStringLiteral("New password (empty: no encryption): "), input.NewPassword)) {
        ToolMessage(QStringLiteral("No new password was given; nothing was changed."));
        return 2;
    }
    if (::isatty(STDIN_FILENO) == 1) {
        input.AskedTwice = true;
        ReadPasswordLine(QStringLiteral("New password again: "), input.NewPasswordAgain);
    }
    const QString refusal = input.Check();
    if (!refusal.isEmpty()) {
        ToolMessage(refusal);
        return 2;
    }

    int lastPercent = -1;
    crypt.OnProgress = [&](TOxDBCrypt::TPhase phase, int percent) {
        if (percent != lastPercent) {
            lastPercent = percent;
            ToolMessage(QStringLiteral("%1 %2%").arg(TOxDBCrypt::PhaseText(phase)).arg(percent));
        }
        return true;
    };
    try {
        crypt.Run(input.OldPassword, input.NewPassword);
    } catch (const std::exception& error) {
        ToolMessage(QStringLiteral("Failed: %1\nThe database is unchanged.").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    ToolMessage(input.DoneText());
    return 0;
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
