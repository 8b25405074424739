#pragma once

#include <QString>
#include <QStringList>

// What the program starts after its window has gone: 0 nothing, 1 the
// program again, 2 the database encryption tool on a database folder, 3 the
// database verification tool on a database folder. Set by the running
// program, read by the entry.
enum TOxExitAction : quint8 { eaNone = 0, eaRestart = 1, eaEncryptDatabase = 2, eaVerifyDatabase = 3 };

extern quint8 gExitAction;
// The database folder the tools work on (exit actions 2 and 3).
extern QString gExitActionDBFolder;

// The tools live beside the program.
extern const QString OxEncryptionToolName;
extern const QString OxVerificationToolName;

// The verification tool opens its window and checks the folder at once; the
// folder is its only argument after the options.
QString VerificationToolPath(const QString& programFolder);
QStringList VerificationToolArguments(const QString& dbFolder);

// Starts the follow-up program without waiting (its process id goes to
// processId when asked); a missing verification tool is reported with
// "Program not found: " and its path.
void RunExitAction(quint8 action, const QString& programPath, const QString& dbFolder, qint64* processId = nullptr);
