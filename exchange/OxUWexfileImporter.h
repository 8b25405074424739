#pragma once

#include "OxUEvent.h"
#include "OxUHeldCommits.h"
#include "OxUWexfileQueue.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class IOxCvItem;
class IOxCvRelationship;
class TOxAllRepositoriesContext;
class TOxSyncActionList;
class TOxStream;

// Files of the queue folder no entry names are removed at a pass once they
// are this old: a capture program lists its file within seconds.
constexpr qint64 OxWexfileStaleSecs = 3600;

// The action code of a message for the main window.
constexpr quint8 OxImporterActionMessage = 10;
constexpr qint32 OxImporterDialogError = 1;
constexpr qint32 OxImporterDialogInformation = 2;

// Makes a task from an Outlook task message file under the parent; installed
// by the tasks' forms, which own the task creators.
using TOxWexfileTaskFromMsg = std::function<void(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    const QString& fileName, const QStringList& values, std::shared_ptr<IOxCvItem>& item,
    std::shared_ptr<IOxCvRelationship>& relationship)>;

// The capture-queue importer: a thread at idle priority that imports the
// queue every Interval seconds in its own repositories context, one entry at
// a time, and hands its messages to the main window through Actions and
// Notify. Each capture becomes its item in one commit, noted beforehand in
// the import mark beside the list; the entry leaves the list after the
// commit, so a pass that finds the mark's item stored drops the entry
// without importing it again. One importer (of any process) works on a
// queue at a time.
class TOxWexfileImporterThread : public QThread {
public:
    TOxWexfileImporterThread();
    ~TOxWexfileImporterThread() override;

    // Seconds between passes; the first pass runs one interval after start.
    int Interval = 60;
    std::unique_ptr<TOxSyncActionList> Actions;
    TOxEvent WakeEvent { true, false };
    // Called after each action was added (the main window's message).
    std::function<void()> Notify;
    TOxWexfileTaskFromMsg TaskFromMsg;
    // The pause between entries; tests hold a pass here.
    std::function<void(int ms)> Sleeper;
    // The data folder; GetAppFolder's by default.
    std::function<bool(QString& path)> DataFolder;

    bool Terminated() const { return FTerminated.load(); }
    // Tells the thread to stop after the current entry and wakes it.
    void Stop();

    // One pass over the queue.
    void ImportQueue();
    // The queue folder, made when missing; empty (with an error posted) when
    // it cannot be had.
    QString GetWexfileQueueDirPath();
    // True when an item was made; the report line goes to report.
    bool ImportQueueFile(const QString& path, QString& report);

    void PostErrorMessage(const QString& text);
    void PostInfoMessage(const QString& text);

    // The context of the running thread body, else null.
    TOxAllRepositoriesContext* ReposContext = nullptr;

protected:
    void run() override;

private:
    bool ImportFileItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report);
    bool ImportNoteItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report);
    bool ImportTaskItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report);
    bool ImportEmailItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report);
    void PostEntryError(const TOxWexfileHeader& header, const std::exception& error);
    void PostEntryError(const TOxWexfileHeader& header, const QString& className, const QString& message);
    // A failure that keeps the capture in "Failed": told once it is there.
    void KeepAndTell(const TOxWexfileHeader& header, const QString& className, const QString& message);
    void Pause(int ms);
    // The parent and unique caption common to every kind.
    std::shared_ptr<IOxCvItem> Parent();
    // Where a failed capture is kept for the user.
    QString KeepFailed(const QString& path);
    // Notes the item in the import mark, then commits all the capture made.
    void CommitCapture(const std::shared_ptr<IOxCvItem>& item);
    // Whether the import mark names the entry and its item is stored; a
    // mark of another entry or of an item never stored is removed.
    bool AlreadyImported(const QString& entry);
    bool MarkedItemStored(const TOxWexfileImportMark& mark);
    // What a killed importer left: the new files of its list and mark
    // writes, and a mark whose entry has left the list (its file goes when
    // its item is stored, then the mark).
    void SettleImportMark(const TOxWexfileList& list);

    std::atomic<bool> FTerminated { false };
    // Set while a capture's failure is to be kept rather than deleted.
    bool FKeep = false;
    QString FKeptText;
    QString FQueueFolder;
    QString FKeptPath;
    QString FEntry;
    // The commits of the creation routines, held while a capture is imported.
    std::optional<TOxHeldCommits> FHold;
};

// The default texts of the importer's messages.
QString OxWexfileSummary(int count, const QString& report);
