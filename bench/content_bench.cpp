// Writes one document content of the given size through the local agent's
// content write stream and reads it back through its read stream, in pieces
// of 1 MiB, and prints the time taken and the peak memory of the process.
// The content is never whole in memory, so the peak stays near its value
// before the run whatever the size.
//
//   content_bench [megabytes, default 300]
//
// From 954 MiB on the content passes the engine's value limit and the write
// that passes it is refused.

#include "OxUCvRepositoryAgent.h"
#include "OxUObjectPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <sys/resource.h>

namespace {

long PeakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int Run(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("db"))
        || !QDir(folder.path()).mkpath(QStringLiteral("private"))) {
        std::fprintf(stderr, "cannot make the folders\n");
        return 1;
    }
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder.filePath(QStringLiteral("db")));
    agent->SetPrivateDir(folder.filePath(QStringLiteral("private")));
    const qint32 session = agent->OpenSession();
    const QString id = QStringLiteral("{0A000000-0000-0000-0000-000000000001}");

    const long before = PeakMegabytes();
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < piece.size(); ++i)
        piece[i] = char(i * 7 % 251);

    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<TOxStream> writer = agent->OpenContentWriteStream(session, id);
    for (qint64 i = 0; i < megabytes; ++i)
        writer->WriteBuffer(piece.constData(), piece.size());
    agent->CloseContentWriteStream(session, std::move(writer));
    const qint64 writeMsecs = timer.restart();
    const long afterWrite = PeakMegabytes();

    std::unique_ptr<TOxStream> reader = agent->OpenContentReadStream(session, id);
    qint64 total = 0;
    bool same = true;
    QByteArray back(piece.size(), Qt::Uninitialized);
    for (;;) {
        const qint64 count = reader->Read(back.data(), back.size());
        if (count <= 0)
            break;
        same = same && count == piece.size() && back == piece;
        total += count;
    }
    agent->ReleaseContentStream(session, std::move(reader));
    const qint64 readMsecs = timer.elapsed();
    agent->CloseSession(session);

    std::printf("content %lld MiB: write %lld ms, read %lld ms, read back %s\n", static_cast<long long>(megabytes),
        static_cast<long long>(writeMsecs), static_cast<long long>(readMsecs),
        same && total == megabytes * piece.size() ? "equal" : "DIFFERENT");
    std::printf("peak memory: %ld MiB before, %ld MiB after writing, %ld MiB after reading\n", before, afterWrite,
        PeakMegabytes());
    return same ? 0 : 1;
}

int main(int argc, char** argv)
{
    OxPrepareHeap();
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
