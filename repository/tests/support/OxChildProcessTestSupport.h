#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>

#include <memory>

// Tests that need a second process (killed at a random moment, or writing
// beside this one) start this test program again, running only one test in
// a named role. That test runs only in such a child and skips otherwise.

// The role this process was started in; empty in the test run itself.
QString OxTestChildRole();
// An argument the parent gave the child.
QString OxTestChildArg(const QString& name);

// Runs the test testName (Suite.Name) of this program in a child process.
std::unique_ptr<QProcess> OxStartTestChild(
    const QString& testName, const QString& role, const QMap<QString, QString>& args);
// Waits until the child has written the line (without its end) to its
// standard output; false when it ended or the time ran out first.
bool OxWaitForChildLine(QProcess& child, const QByteArray& line, int patienceMs);
// Writes the line to standard output at once, for the parent to read.
void OxTellParent(const QByteArray& line);
