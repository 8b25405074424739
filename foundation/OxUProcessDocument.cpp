/*
 * Opens a document in its registered application and polls that program from a thread until it is
 * gone. run starts the command, enters the thread in the owner's list, polls, calls DocumentClosed
 * and only then leaves the list. Other threads reach the watch through the atomic process id and
 * close request, and through the list behind its mutex. When the start fails, run returns without
 * touching the list or calling DocumentClosed.
 */
#include "OxUProcessDocument.h"

#include "OxUProcess.h"
#include "OxUShellUtils.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

void TOxOpenDocumentThreadList::Add(TOxOpenDocumentThread* thread)
{
    const std::lock_guard lock(FMutex);
    FThreads.append(thread);
}

void TOxOpenDocumentThreadList::Remove(TOxOpenDocumentThread* thread)
{
    const std::lock_guard lock(FMutex);
    FThreads.removeAll(thread);
}

int TOxOpenDocumentThreadList::Count() const
{
    const std::lock_guard lock(FMutex);
    return int(FThreads.size());
}

// visit runs with the lock held, so a thread that is ending blocks in Remove until visit returns.
// visit must not call Add, Remove or Count on this list, as FMutex is not recursive.
void TOxOpenDocumentThreadList::ForEach(const std::function<void(TOxOpenDocumentThread*)>& visit) const
{
    const std::lock_guard lock(FMutex);
    for (TOxOpenDocumentThread* thread : FThreads)
        visit(thread);
}

TOxOpenDocumentThread::TOxOpenDocumentThread(
    const QString& documentPath, TOxOpenDocumentThreadList* threadList, QObject* parent)
    : QThread(parent)
    , FDocumentPath(documentPath)
    , FThreadList(threadList)
{
}

TOxOpenDocumentThread::~TOxOpenDocumentThread()
{
    requestInterruption();
    wait();
}

bool TOxOpenDocumentThread::ProgramRunning() const
{
    const qint64 pid = FProcessId.load();
    // The program was started detached, so it is no child of ours to wait
    // for: it is there while a signal 0 reaches it and it is no zombie (in a
    // container the first process may never reap it).
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state follows the command name, which is in parentheses and may hold blanks.
    const qsizetype close = line.lastIndexOf(')');
    // In "812 (my (x) app) Z 1" the last parenthesis closes the name and the state stands two
    // characters on. A line without that shape counts as running.
    return close < 0 || close + 2 >= line.size() || line[close + 2] != 'Z';
}

void TOxOpenDocumentThread::run()
{
    if (FDocumentPath.isEmpty())
        return;
    const QStringList command = OxOpenCommandFor(FDocumentPath);
    if (command.isEmpty()) {
        if (!ShellOpenAs(FDocumentPath))
            return;
    } else {
        TOxProcessOptions options;
        options.WorkingFolder = QFileInfo(FDocumentPath).absolutePath();
        qint64 pid = -1;
        if (!OxStartProcess(command.first(), command.mid(1), options, &pid) || pid <= 0)
            return;
        FProcessId.store(pid);
    }
    if (FThreadList)
        FThreadList->Add(this);
    constexpr int TurnMs = 500;
    constexpr int SliceMs = 50;
    while (!isInterruptionRequested() && ProgramRunning()) {
        // exchange takes the request, so it sends a single SIGTERM; a program that ignores it is
        // watched on and can be asked again.
        if (FCloseRequested.exchange(false))
            ::kill(pid_t(FProcessId.load()), SIGTERM);
        for (int slept = 0; slept < TurnMs && !isInterruptionRequested() && ProgramRunning(); slept += SliceMs)
            msleep(SliceMs);
    }
    DocumentClosed();
    if (FThreadList)
        FThreadList->Remove(this);
}
#include "moc_OxUProcessDocument.cpp"
