#pragma once

#include "OxStreams.h"
#include "OxUCvProtocol.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "support/OxServersTestSupport.h"

#include <QByteArray>
#include <QString>

// One request through the protocol's table, sent by a raw client in the
// session; the server's result, and the answer read when it is 0. -1 when no
// answer 200 came.
template <TOxCvOp Op>
qint32 OxRawCvCall(TOxRawQMTLClient& client, const QByteArray& session, typename TOxCvShape<Op>::Request request,
    typename TOxCvShape<Op>::Answer* answer = nullptr)
{
    TOxMemoryStream out;
    OxCvWriteRequest<Op>(out, request);
    QByteArray body;
    if (client.Send(qtcRequest, QByteArray(out.Memory(), out.GetSize()), session, &body) != qtcDone)
        return -1;
    TOxMemoryStream in;
    in.WriteBuffer(body);
    in.SetPosition(0);
    TOxCvFieldReader reader(in, QStringLiteral("server"));
    qint32 result = -1;
    reader.Field(result);
    if (result == OxCvResultOk && answer)
        OxCvReadAnswer<Op>(in, QStringLiteral("server"), *answer);
    return result;
}
