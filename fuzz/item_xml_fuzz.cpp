// Item XML import: a bundlet's items are created below the root and read
// from their elements, then its relationships between them, as an import
// does it; the result is committed to the in-memory repository.
#include "FuzzSupport.h"
#include "ItemClasses.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsText.h"

#include <QDomDocument>

#include <exception>

namespace {

// Keeps one input's work small; bigger bundlets add nothing new.
constexpr int MaxElements = 32;

} // namespace

// Text that is not well-formed XML ends the run before any folder or repository is made. After
// that, an exception from an item's or a relationship's ReadXML costs only that element, while one
// from any other call skips the rest, the commit included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    OxFuzzRegisterClasses();
    QDomDocument document;
    if (!document.setContent(OxFuzzBytes(data, size)))
        return 0;
    gTempDirectory = OxFuzzCleanFolder(QStringLiteral("pending"));
    try {
        TOxMemRepositoryFixture repo;
        TOxInfoSvcs* infoSvcs = repo.InfoSvcs.get();
        TOxImportControlObject control;
        control.ContentFolder = OxFuzzCleanFolder(QStringLiteral("content"));
        control.LocalFileFolder = OxFuzzCleanFolder(QStringLiteral("local"));
        control.OnError = [](qint32, const std::exception*, const QDomNode&, const QString&, qint32,
                              TOxExpImpControlObject&) { return OxExpImpAnswerGoOn; };
        TOxImpItemRQIdList items;
        TOxImpEntityRQIdList holding;
        TOxImpEntityRQIdList embedding;
        TOxImpEntityRQIdList relships;
        // The control object only points at these local lists. Both loops pass the same object on,
        // so the ids mapped for the items are still there when the relationships are read.
        control.Items = &items;
        control.HoldingRelships = &holding;
        control.EmbeddingRelships = &embedding;
        control.Relships = &relships;

        const QDomElement root = document.documentElement();
        const QDomElement itemsElement = OxFindChildElement(root, QStringLiteral("CvItems"));
        int count = 0;
        for (QDomElement e = itemsElement.firstChildElement(); !e.isNull() && count < MaxElements;
             e = e.nextSiblingElement(), ++count)
            items.SetXMLNode(GetRQIdFromXMLNode(e), e);

        const auto parent = repo.Root();
        count = 0;
        // Same start, step and bound as the pass above, so exactly the registered elements become
        // items, and all of them are registered before the first ReadXML.
        for (QDomElement e = itemsElement.firstChildElement(); !e.isNull() && count < MaxElements;
             e = e.nextSiblingElement(), ++count) {
            // A missing or non-numeric attribute gives 0, and the cast keeps the low eight bits:
            // 258 becomes 2.
            const quint8 itemType = quint8(e.attribute(QStringLiteral("itemType")).toInt());
            const auto item = repo.Context->CreateItem(infoSvcs, itemType);
            item->SetId(NewGUIDString());
            item->SetLoaded(true);
            parent->GetChildRelationships().AddItem(item, OxNatureHolding, QStringLiteral("Imported"));
            // Ties the id used in the XML to the new item's id. It comes before ReadXML, so an
            // item that fails to read keeps its mapping and its place below the root.
            items.SetNewRQId(GetRQIdFromXMLNode(e), item->GetRQId());
            QDomElement element = e;
            QDomElement out;
            try {
                (void)item->ReadXML(element, out, &control);
            } catch (const std::exception&) {
            }
        }

        const QDomElement relationships = OxFindChildElement(root, QStringLiteral("Relationships"));
        count = 0;
        // The count is not reset between sections, so the limit covers them together: after 20
        // elements in the first, 12 more are read from the second and none from a third.
        for (QDomElement section = relationships.firstChildElement(); !section.isNull();
             section = section.nextSiblingElement()) {
            for (QDomElement e = section.firstChildElement(); !e.isNull() && count < MaxElements;
                 e = e.nextSiblingElement(), ++count) {
                const auto relationship = std::make_shared<TOxCvRelationship>(repo.Context.get(), infoSvcs);
                relationship->SetId(NewGUIDString());
                QDomElement element = e;
                QDomElement out;
                try {
                    (void)relationship->ReadXML(element, out, &control);
                } catch (const std::exception&) {
                }
            }
        }
        repo.Commit();
    } catch (const std::exception&) {
    }
    return 0;
}
