// The tagged-value stream of items, relationships and extensions (clipboard,
// undo and drag data): the first byte picks the class, the second whether
// the whole object (content included) or only its values are read.
#include "FuzzSupport.h"
#include "ItemClasses.h"
#include "OxStreams.h"

#include <exception>

namespace {

const quint8 ItemTypes[] = { OxItemTypeFolder, OxItemTypeFile, OxItemTypeNote, OxItemTypeEmail,
    OxItemTypeLocalRepository, OxItemTypeServerRepository, OxItemTypeTask, OxItemTypeSearch };

template <typename T> void Read(T& object, TOxStream& stream, bool all)
{
    if (all)
        object.ReadAllFromStream(stream);
    else
        object.ReadFromStream(stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    OxFuzzInit();
    OxFuzzRegisterClasses();
    gTempDirectory = OxFuzzCleanFolder(QStringLiteral("pending"));
    const quint8 pick = data[0];
    const bool all = data[1] & 1;
    TOxMemoryStream stream;
    stream.WriteBuffer(OxFuzzBytes(data + 2, size - 2));
    stream.SetPosition(0);
    try {
        TOxMemRepositoryFixture repo;
        TOxInfoSvcs* infoSvcs = repo.InfoSvcs.get();
        const int itemKinds = int(std::size(ItemTypes));
        if (pick % 16 < itemKinds) {
            Read(*repo.Context->CreateItem(infoSvcs, ItemTypes[pick % 16]), stream, all);
        } else if (pick % 16 == itemKinds) {
            Read(*std::make_shared<TOxCvRelationship>(repo.Context.get(), infoSvcs), stream, all);
        } else if (pick % 16 == itemKinds + 1) {
            Read(*repo.Context->CreateRelationship(infoSvcs, OxRelshipTypeTrash), stream, all);
        } else {
            Read(*repo.Context->CreateExtension(infoSvcs, quint8(pick % 6)), stream, all);
        }
        repo.Discard();
    } catch (const std::exception&) {
    }
    return 0;
}
