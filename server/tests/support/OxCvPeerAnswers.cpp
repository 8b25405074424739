/*
 * Builds an answer body in memory with the protocol's own field writer, a zero result code coming
 * first.
 */
#include "OxCvPeerAnswers.h"

#include "OxStreams.h"
#include "OxUCvProtocol.h"

QByteArray OxServiceInfoAnswer(const QString& repositoryId, const QString& version)
{
    TOxMemoryStream stream;
    TOxCvFieldWriter writer(stream);
    writer.Field(qint32(0));
    writer.Field(TOxServiceInfoRec { repositoryId, version, 0x20005, 0 });
    return stream.Bytes();
}
