// Bytes as a stranger sends them to a server before log-on: the packet
// reader takes them from a socket (announced lengths, a forged header, an
// encrypted body under the transport's key), then the body's fields and the
// user name of a log-on token are read. Nothing raises past a refusal and no
// buffer grows past what came.
#include "FuzzSupport.h"
#include "OxUQMTLServer.h"
#include "OxUSSPIServerContext.h"

#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    // What fits the socket's buffer, written before the reader starts.
    if (size > 64 * 1024)
        return 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    if (size > 0 && ::send(ends[1], data, size, MSG_NOSIGNAL) != ssize_t(size))
        std::abort();
    ::close(ends[1]);
    TOxQMTLIOHandlerServer handler(ends[0]);
    handler.SetReadTimeout(10);
    handler.SetMaxPacketLength(64 * 1024);
    handler.SetPassword(QByteArray("fuzz-transport"));
    handler.InitCrypto();
    for (int packet = 0; packet < 4 && handler.Receive(); ++packet) {
        if (handler.ReceiveStream().GetCapacity() > 2 * qint64(size) + 16 * 1024) {
            std::fprintf(stderr, "qmtl_packet: %lld bytes held for %zu received\n",
                static_cast<long long>(handler.ReceiveStream().GetCapacity()), size);
            std::abort();
        }
        try {
            handler.OpenPacket();
        } catch (const EOxRTLIOException&) {
            break;
        }
        TOxMemoryStream& stream = handler.ReceiveStream();
        const QByteArray body(stream.Memory() + TOxQMTLIOHandlerAbstract::HeaderSize,
            stream.GetSize() - TOxQMTLIOHandlerAbstract::HeaderSize);
        OxQuilmarTokenUserName(body);
        TOxQMTLFieldReader reader(body);
        try {
            for (int field = 0; field < 64; ++field)
                (field % 2 ? reader.Int() : qint32(reader.Field(8192).size()));
        } catch (const EOxRTLIOException&) {
        }
    }
    return 0;
}
