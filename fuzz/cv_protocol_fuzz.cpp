// Request and answer bodies of the repository protocol as either end reads
// them: the first byte picks the operation, the second whether the server
// reads a request or the client an answer (or a polled change); the rest is
// the body after its code. A body that does not fit its shape raises.
#include "FuzzSupport.h"
#include "OxStreams.h"
#include "OxUCvProtocol.h"

#include <utility>

namespace {

template <TOxCvOp Op> void Read(bool answer, TOxStream& stream)
{
    if (answer) {
        typename TOxCvShape<Op>::Answer fields {};
        OxCvReadAnswer<Op>(stream, QStringLiteral("fuzz"), fields);
    } else {
        typename TOxCvShape<Op>::Request fields {};
        OxCvReadRequest<Op>(stream, QStringLiteral("fuzz"), fields);
    }
}

template <size_t... I> void ReadAs(size_t op, bool answer, TOxStream& stream, std::index_sequence<I...>)
{
    ((op == I ? Read<TOxCvOp(I)>(answer, stream) : void()), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    if (size < 2)
        return 0;
    constexpr size_t Count = size_t(TOxCvOp::Count_);
    TOxMemoryStream stream;
    stream.WriteBuffer(OxFuzzBytes(data + 2, size - 2));
    stream.SetPosition(0);
    try {
        if ((data[1] & 3) == 2) {
            TOxCvFieldReader reader(stream, QStringLiteral("fuzz"));
            TOxCvReposChangeDescriptor change(0);
            bool own = false;
            OxCvReadChange(reader, change, own);
        } else {
            ReadAs(data[0] % Count, data[1] & 1, stream, std::make_index_sequence<Count>());
        }
    } catch (const std::exception&) {
        // A body that does not fit is refused.
    }
    return 0;
}
