#pragma once

#include <QString>

// What the program starts after its window has gone: 0 nothing, 1 the
// program again, 2 the database encryption tool on a database folder, 3 the
// database verification tool. Set by the running program, read by the entry.
enum TOxExitAction : quint8 { eaNone = 0, eaRestart = 1, eaEncryptDatabase = 2, eaVerifyDatabase = 3 };

extern quint8 gExitAction;
extern QString gExitActionDBFolder;

// The tools live beside the program.
extern const QString OxEncryptionToolName;
extern const QString OxVerificationToolName;

// Starts the follow-up program without waiting; a missing verification tool
// is reported with "Program not found: " and its path.
void RunExitAction(quint8 action, const QString& programPath, const QString& dbFolder);
