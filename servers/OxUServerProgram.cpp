/*
 * Gives server programs their common frame: arguments become options, a password comes from a
 * terminal or a pipe, and a server runs until SIGTERM or SIGINT. The stop signals tie the parts
 * together. They must be blocked before other threads start, so that the waiting thread in
 * OxServeUntilStopped takes them, while the password prompt unblocks them to let its own handler
 * run. Errors are thrown, and OxRunServerProgram turns them into a message and exit code 1.
 */
#include "OxUServerProgram.h"

#include "OxUQMTLServer.h"
#include "OxUQuilmarAuthServer.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

TOxServerCommandLine OxParseServerCommandLine(const QStringList& arguments)
{
    TOxServerCommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        QString* target = word == QLatin1String("--data") ? &line.DataFolder
            : word == QLatin1String("--listen")           ? &line.Listen
            : word == QLatin1String("--auth")             ? &line.Auth
            : word == QLatin1String("--relay-secret")     ? &line.RelaySecret
                                                          : nullptr;
        if (target) {
            // The next word is taken as the value whatever it looks like: "--data --listen" sets
            // DataFolder to "--listen".
            if (i + 1 >= arguments.size())
                throw EOxQuilmarServerError(QStringLiteral("%1 needs a value.").arg(word));
            *target = arguments[++i];
        } else if (word.startsWith(QLatin1String("--"))) {
            throw EOxQuilmarServerError(QStringLiteral("Unknown option %1.").arg(word));
        } else {
            line.Words << word;
        }
    }
    return line;
}

QByteArray OxReadPasswordLine()
{
    std::string text;
    std::getline(std::cin, text);
    // getline drops the line feed only, so a line ended by CR LF still has its CR.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    QByteArray password(text.data(), qsizetype(text.size()));
    std::fill(text.begin(), text.end(), '\0');
    return password;
}

namespace {

termios gSavedTerminal {};

// Ctrl+C at a prompt ends the program with the terminal's echo back.
void RestoreTerminalAndExit(int)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    ::_exit(130);
}

} // namespace

QByteArray OxReadPassword(const QString& prompt, bool confirm)
{
    if (!::isatty(STDIN_FILENO))
        return OxReadPasswordLine();
    termios saved {};
    ::tcgetattr(STDIN_FILENO, &saved);
    // The handler is given nothing but the signal number, so the settings must be in the global
    // before it is installed.
    gSavedTerminal = saved;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndExit;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A signal left blocked would stay pending, and Ctrl+C would do nothing during the prompt.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    const auto ask = [&](const QString& text) {
        // Echo goes off before the prompt shows, so nothing typed after it
        // is shown or dropped.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::fprintf(stderr, "%s", qPrintable(text));
        std::fflush(stderr);
        QByteArray password = OxReadPasswordLine();
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed, so the line break is written here.
        std::fprintf(stderr, "\n");
        return password;
    };
    QByteArray password = ask(prompt);
    if (confirm) {
        QByteArray again = ask(QStringLiteral("Again: "));
        const bool same = again == password;
        again.fill('\0');
        if (!same) {
            password.fill('\0');
            throw EOxQuilmarServerError(QStringLiteral("The two passwords differ."));
        }
    }
    return password;
}

void OxBlockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void OxServeUntilStopped(const QString& name, TOxQMTLServer& server)
{
    std::printf("%s listening on %s:%u\n", qPrintable(name), qPrintable(server.Settings().ListenAddress),
        unsigned(server.Port()));
    // Output to a pipe or file is held in a buffer; without the flush the line could stay there
    // while the server runs.
    std::fflush(stdout);
    // The event loop runs on this thread for whatever the server posts to it
    // (the index service's notes); a stop signal ends it.
    std::thread waiter([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        int signal = 0;
        sigwait(&set, &signal);
        // Queued, so the quit runs on the application's thread, and a signal that comes before
        // exec starts is kept until the loop runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    waiter.join();
    server.Stop();
}

int OxRunServerProgram(const std::function<int()>& body)
{
    try {
        return body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
