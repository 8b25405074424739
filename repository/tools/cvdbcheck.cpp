// The database verification tool: checks a repository folder and prints a
// report. Exit code 0: nothing wrong; 1: damage found; 2: not checked.
#include "OxToolConsole.h"
#include "OxUDBTools.h"
#include "OxUDBVerify.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

// Takes one folder, asks for a password only if its database is encrypted, and prints the
// verifier's report. The verifier's result value is also the exit code.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // A folder whose name starts with a dash can still be given as "./-data".
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        ToolMessage(QStringLiteral("Usage: cvdbcheck <repository folder>\n"
                                   "Checks the repository in that folder and reports what is damaged.\n"
                                   "The password of an encrypted database is read from standard input."));
        return TOxDBVerifier::dvrNotChecked;
    }
    TOxDBVerifier verifier(args.first());
    // An empty line counts as a password that was read and goes on to the verifier; only the end
    // of the input stops here.
    if (OxSqliteFileIsEncrypted(QDir(args.first()).filePath(OxRepositoryDatabaseFileName))
        && !ReadPasswordLine(QStringLiteral("Password: "), verifier.Password)) {
        ToolMessage(QStringLiteral("ERROR: The database is encrypted: its password is needed"));
        return TOxDBVerifier::dvrNotChecked;
    }
    const TOxDBVerifier::TResult result = verifier.Run();
    // The report goes to standard output in the local encoding, so it can be redirected apart from
    // the prompts.
    for (const QString& line : verifier.Report())
        std::printf("%s\n", line.toLocal8Bit().constData());
    switch (result) {
    case TOxDBVerifier::dvrSound:
        std::printf("The repository is sound.\n");
        break;
    case TOxDBVerifier::dvrDamaged:
        std::printf("The repository is damaged.\n");
        break;
    case TOxDBVerifier::dvrNotChecked:
        std::printf("The repository could not be checked.\n");
        break;
    }
    return result;
}
