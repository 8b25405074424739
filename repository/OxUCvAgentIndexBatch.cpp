#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"

#include <limits>

// Each id drawn from a counter file is flushed to disk; drawing them one by
// one inside the transaction would hold the database's write lock for one
// flush per request. One reservation for the whole batch comes first.
void TOxCvRepositoryAgentLocal::WriteIndexRequests(qint32 session, QList<TOxIndexServiceReq>& reqs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    if (reqs.isEmpty())
        return;
    const qint64 first = FIndexRequestSeq.Reserve(reqs.size());
    if (first + reqs.size() - 1 > std::numeric_limits<qint32>::max()) {
        throw EOxRepositoryException(
            QStringLiteral("The counter in \"%1\" has passed the largest id").arg(FIndexRequestSeq.GetFilePath()),
            reSystemError);
    }
    QList<TOxIndexServiceReq> written = reqs;
    RunWrite(info, [&] {
        qint64 next = first;
        for (TOxIndexServiceReq& req : written) {
            req.Id = qint32(next++);
            // A counter file that was lost starts again at 1: never take the
            // id of a request still waiting.
            while (RowExists(info.Query(), tnIndexServiceReqs, req.Id))
                req.Id = NextIndexRequestId();
            WriteRec(info.Query(), req);
        }
    });
    reqs = written;
}
