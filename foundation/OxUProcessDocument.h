#pragma once

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class TOxOpenDocumentThread;

// The threads of the documents a owner has open, locked so the owner can look
// through it while threads enter and leave.
class TOxOpenDocumentThreadList {
public:
    void Add(TOxOpenDocumentThread* thread);
    void Remove(TOxOpenDocumentThread* thread);
    int Count() const;
    // The thread watching this document, or null. The answer is only safe to
    // use while the thread cannot end, so callers hold the list with ForEach.
    void ForEach(const std::function<void(TOxOpenDocumentThread*)>& visit) const;

private:
    mutable std::mutex FMutex;
    QList<TOxOpenDocumentThread*> FThreads;
};

// Opens a document in the application the desktop registers for its type
// and watches that program until it ends; then DocumentClosed runs (on this
// thread: a subclass hands its work to the UI thread). Without a registered
// application the document goes to the desktop's opener, which gives nothing
// to watch, so the watch ends at once.
//
// Linux desktops give no way to raise or close another program's windows,
// nor to test whether another program still holds the file open: a close
// request asks the program itself to end (SIGTERM), and the watch ends when
// the started program ends.
class TOxOpenDocumentThread : public QThread {
    Q_OBJECT

public:
    explicit TOxOpenDocumentThread(
        const QString& documentPath, TOxOpenDocumentThreadList* threadList = nullptr, QObject* parent = nullptr);
    ~TOxOpenDocumentThread() override;

    QString DocumentPath() const { return FDocumentPath; }
    // The started program's process id; -1 before the start and when the
    // desktop's opener took the document.
    qint64 ProcessId() const { return FProcessId.load(); }
    // The program is asked to end at the watch's next turn.
    virtual void RequestClose() { FCloseRequested.store(true); }

protected:
    // Called when the watch ends, also when the thread was asked to stop.
    virtual void DocumentClosed() { }
    void run() override;

private:
    bool ProgramRunning() const;

    QString FDocumentPath;
    TOxOpenDocumentThreadList* FThreadList;
    std::atomic<qint64> FProcessId { -1 };
    std::atomic<bool> FCloseRequested { false };
};
