#pragma once

#include "OxUEvent.h"
#include "OxUWexfileQueue.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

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
// Notify.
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
    void Pause(int ms);
    // The parent and unique caption common to every kind.
    std::shared_ptr<IOxCvItem> Parent();
    // Moves a failed capture out of the queue, keeping it for the user.
    QString KeepFailed(const QString& path);

    std::atomic<bool> FTerminated { false };
    // Set while a capture's failure is to be kept rather than deleted.
    bool FKeep = false;
    QString FQueueFolder;
    QString FKeptPath;
};

// The default texts of the importer's messages.
QString OxWexfileSummary(int count, const QString& report);
