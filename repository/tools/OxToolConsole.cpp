/*
 * Handles the tools' arguments and their talk with the terminal. Prompts and messages go to
 * standard error, which leaves standard output free for a report, while passwords come from
 * standard input line by line.
 */
#include "OxToolConsole.h"

#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

void ToolMessage(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool ReadPasswordLine(const QString& prompt, QString& password)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved {};
    if (terminal) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo is cleared, so the terminal still edits and delivers whole lines.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter key was not echoed, so the cursor still stands behind the prompt.
        std::fputc('\n', stderr);
    }
    // A piped "abc\r\n" arrives as "abc\r" and becomes "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    password = QString::fromUtf8(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return read;
}

bool ParseToolArguments(int argc, char* argv[], QString& folder, bool& window)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // "--window -- -data" gives the folder "-data", whereas "-data" alone is refused below.
    window = !args.isEmpty() && args.first() == QLatin1String("--window");
    if (window) {
        args.removeFirst();
        if (!args.isEmpty() && args.first() == QLatin1String("--"))
            args.removeFirst();
    } else if (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))) {
        return false;
    }
    if (args.size() != 1)
        return false;
    folder = args.first();
    return true;
}
