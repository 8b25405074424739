#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Database files beside write-ahead logs that do not belong to them, as a
// restore from a backup or a lost file leaves them.

// Writes beside fileName (an existing database, closed) the log of a copy
// of it that went its own way and crashed with commits in its log, while
// the file itself grew a table of its own: merging the log would leave the
// file malformed. False when that could not be made.
bool OxPutForeignLogBeside(const QString& fileName);

// Makes fileName empty (or removes it) and puts a genuine, non-empty log of
// some other database beside it. False when that could not be made.
bool OxPutLogBesideEmptyFile(const QString& fileName, bool removeFile = false);

// What the folder holds, name by name, with each file's bytes; SQLite's
// index of the log ("-shm"), which it rebuilds at will, left out.
QMap<QString, QByteArray> OxFolderBytes(const QString& folder);
