#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A peer a test runs as "python3 -u <arguments>" on loopback, which prints the
// port it listens on as its first line. Answers the port; 0 with error set
// when it could not be had within the patience. What the peer printed after
// the port line stays in pending.
quint16 OxStartPythonPeer(
    QProcess& process, const QStringList& arguments, QByteArray& pending, QString& error, int patienceMs);
// Closing its input ends the peer; one that does not listen is killed.
void OxStopPythonPeer(QProcess& process);
// A script kept beside a test's source file: sourceFile is that file's
// __FILE__ (absolute, or relative to the build folder under ccache's base
// folder), folder its folder from the source root. Empty when not found.
QString OxFindTestScript(const QString& sourceFile, const QString& folder, const QString& name);
