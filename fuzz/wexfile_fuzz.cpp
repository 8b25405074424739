// Reading a capture-queue item file from anywhere: the header reader must
// answer, never crash, hang or read past the file.
#include "FuzzSupport.h"
#include "OxUWexfileQueue.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    QByteArray bytes = OxFuzzBytes(data, size);
    // The signature and version words are fixed, so the fuzzer starts behind
    // them half of the time.
    if (!bytes.isEmpty() && (bytes.at(0) & 1))
        bytes = QByteArray("\x64\x74\x82\x57\x00\x00\x01\x00", 8) + bytes.mid(1);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TOxWexfileHeader header;
    if (CheckWexfileHeader(buffer, header) == wfcGood && header.HasContent()) {
        if (header.ContentOffset + header.ContentLength > bytes.size())
            __builtin_trap();
    }
    SafeContentExtn(header.ContentFileExtn);
    return 0;
}
