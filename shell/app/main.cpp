/*
 * Prints the application's name and version on one line and exits with 0, without an event loop.
 */
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvelle"));
    // CORVELLE_VERSION has to expand to a string literal.
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVELLE_VERSION));

    QTextStream(stdout) << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
                        << Qt::endl;
    return 0;
}
