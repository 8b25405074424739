#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TOxQMTLServer;

// What both server programs share: the options before the command, a
// password from standard input and serving until SIGTERM or SIGINT.
struct TOxServerCommandLine {
    QString DataFolder;
    QString Listen;
    QString Auth;
    QString RelaySecret;
    QStringList Words;
};

// Parses "--data DIR", "--listen HOST:PORT", "--auth HOST:PORT" and
// "--relay-secret FILE" wherever they stand; raises EOxQuilmarServerError on
// a bad option.
TOxServerCommandLine OxParseServerCommandLine(const QStringList& arguments);
// One line of standard input as typed (its line end removed).
QByteArray OxReadPasswordLine();
// A password: from a terminal asked with the prompt on standard error and
// read without echo, twice when confirm is set (raising when the two
// differ); otherwise one line of standard input.
QByteArray OxReadPassword(const QString& prompt, bool confirm);
// Blocks SIGTERM and SIGINT for every thread made after it; call first.
void OxBlockStopSignals();
// Writes "<name> listening on HOST:PORT" and waits for a stop signal.
void OxServeUntilStopped(const QString& name, TOxQMTLServer& server);
// Runs the body; an error goes to standard error with exit code 1.
int OxRunServerProgram(const std::function<int()>& body);
