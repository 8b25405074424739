/*
 * Switches the start at login on and off by writing or deleting one desktop entry file, and reads
 * the state back from that file. Write builds the text from ExecLine, which quotes the program
 * path and appends the option; Read scans the same file and picks the option out of the Exec
 * value. Nothing is cached, so each call sees what the desktop or the user changed meanwhile.
 */
#include "OxAutostart.h"

#include "OxUWholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString EntryName = QStringLiteral("corvelle.desktop");

// A desktop entry's Exec quotes an argument with reserved characters; the
// value itself escapes its backslashes once more, and "%" starts a field code.
QString QuoteExecArgument(QString argument)
{
    // Done before the test for reserved characters, because a percent sign must be doubled in an
    // unquoted value too.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = false;
    for (QChar c : argument)
        needs = needs || reserved.contains(c);
    if (!needs)
        return argument;
    // The backslash goes first; later it would double the ones added for the other characters.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // The second level, for the value as a whole: a dollar sign, by now \$, becomes \\$, and a
    // single backslash ends up as four.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Comes after the doubling so that these escapes keep one backslash. A raw line break would
    // end the Exec line.
    argument.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

// The arguments after the program of an Exec value: a minimised start is
// asked by an argument, never by a "/min" inside the program's path.
QStringList ExecArguments(const QString& exec)
{
    qsizetype end = 0;
    if (exec.startsWith(QLatin1Char('"'))) {
        end = 1;
        while (end < exec.size() && exec.at(end) != QLatin1Char('"'))
            end += exec.at(end) == QLatin1Char('\\') ? 2 : 1;
        // Steps over the closing quote. If there was none, end lies past the text and mid answers
        // an empty string, so no arguments are found.
        ++end;
    } else {
        end = exec.indexOf(QLatin1Char(' '));
        if (end < 0)
            end = exec.size();
    }
    return exec.mid(end).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TOxAutostart::TOxAutostart(const QString& programPath)
    : FProgramPath(programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath)
{
}

QString TOxAutostart::EntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG base directories ignore a relative value.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart/") + EntryName);
}

QString TOxAutostart::ExecLine(bool minimized) const
{
    QString line = QuoteExecArgument(FProgramPath);
    if (minimized)
        line += QStringLiteral(" /min");
    return line;
}

bool TOxAutostart::Read(bool& onLogin, bool& minimized) const
{
    // Both answers are reset first, so a missing or unreadable entry leaves them false.
    onLogin = false;
    minimized = false;
    QFile file(EntryPath());
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    QString exec;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each group header switches the flag, so Exec lines of other groups, such as extra
        // desktop actions, are not taken for the program's.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5);
        else if (inEntry && line.startsWith(QLatin1String("Hidden=")))
            hidden = line.mid(7).trimmed() == QLatin1String("true");
    }
    // A hidden entry is how a desktop records that the user switched it off.
    onLogin = !exec.isEmpty() && !hidden;
    // The option counts only for an active entry; a hidden one reports minimized as false. The
    // match is by prefix, so "-minimized" is accepted as well.
    if (onLogin)
        for (const QString& argument : ExecArguments(exec))
            minimized
                = minimized || argument.startsWith(QLatin1String("-min")) || argument.startsWith(QLatin1String("/min"));
    return true;
}

bool TOxAutostart::Write(bool onLogin, bool minimized, QString* error) const
{
    const QString path = EntryPath();
    if (!onLogin) {
        // Switching off succeeds when there is no entry to remove.
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = QStringLiteral("Cannot remove %1").arg(path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // The text has no Hidden line, so writing the entry also undoes an earlier switch-off by the
    // desktop.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvelle\nExec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(ExecLine(minimized));
    QString failure;
    if (!OxTryWriteWholeFile(path, text.toUtf8(), TOxFileAccess::Shared, &failure)) {
        // Both texts go in with one arg call, so a "%2" within the path is not mistaken for a
        // placeholder.
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, failure);
        return false;
    }
    return true;
}
