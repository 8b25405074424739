// The database encryption tool: encrypts, decrypts or changes the password
// of the database of a repository folder.
//
//   cvdbcrypt <repository folder>
//
// Passwords are read from standard input, one a line, never from the
// command line (where other users could see them): for an encrypted
// database first its password, then the new password, which an empty line
// leaves out to store the database unencrypted. At a terminal the new
// password is asked twice. Progress goes to standard error.
// Exit code 0: done; 1: failed, the database unchanged; 2: wrong use.
#include "OxToolConsole.h"
#include "OxUCvRepository.h"
#include "OxUDBCrypt.h"
#include "OxUDBTools.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        ToolMessage(QStringLiteral("Usage: cvdbcrypt <repository folder>\n"
                                   "Encrypts, decrypts or changes the password of the repository's database.\n"
                                   "Passwords are read from standard input, one a line; an empty new\n"
                                   "password stores the database unencrypted."));
        return 2;
    }
    TOxDBCrypt crypt(args.first());
    const bool encrypted = OxSqliteFileIsEncrypted(crypt.FileName());
    QString oldPassword;
    QString newPassword;
    if (encrypted && (!ReadPasswordLine(QStringLiteral("Current password: "), oldPassword) || oldPassword.isEmpty())) {
        ToolMessage(QStringLiteral("The database is encrypted: its password is needed."));
        return 2;
    }
    // Only an empty line decrypts: input that ends early changes nothing.
    if (!ReadPasswordLine(QStringLiteral("New password (empty: no encryption): "), newPassword)) {
        ToolMessage(QStringLiteral("No new password was given; nothing was changed."));
        return 2;
    }
    if (::isatty(STDIN_FILENO) == 1) {
        QString again;
        ReadPasswordLine(QStringLiteral("New password again: "), again);
        if (again != newPassword) {
            ToolMessage(QStringLiteral("The two new passwords differ; nothing was changed."));
            return 2;
        }
    }
    if (!encrypted && newPassword.isEmpty()) {
        ToolMessage(QStringLiteral("The database is not encrypted and no new password was given; nothing to do."));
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
        crypt.Run(oldPassword, newPassword);
    } catch (const std::exception& error) {
        ToolMessage(QStringLiteral("Failed: %1\nThe database is unchanged.").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    ToolMessage(newPassword.isEmpty() ? QStringLiteral("The database is now unencrypted.")
                                      : QStringLiteral("The database is now encrypted with the new password."));
    return 0;
}
