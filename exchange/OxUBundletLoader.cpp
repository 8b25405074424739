/*
 * Turns the bytes of a bundlet, packed or plain, into an XML document and two lookup lists, one of
 * items and one of holding relationships. LoadBytes drives it: unpack within a size limit, parse,
 * check the version, then enter the default root, the items, the embedding and reference
 * relationships and last the holding ones. Items must be listed before the holding relationships,
 * which are linked to them by id. The loop check needs the full set of links and so comes at the
 * end; until it has passed, the results stay in locals.
 */
#include "OxUBundletLoader.h"

#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUCvItem.h"
#include "OxUToolsText.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

const char* const MissingIdText = "A mandatory Id field is missing from an element in the bundlet file.";

// Reads the first two parts of a dotted version and ignores further ones: "2.1.7" gives 2 and 1,
// "2" gives 2 and 0. Text that is not numeric, or a number too large for an int, raises the header
// error.
void ParseVersion(const QString& text, int& major, int& minor)
{
    const QStringList parts = text.split(u'.');
    const QString majorText = parts.value(0);
    const QString minorText = parts.size() > 1 ? parts.at(1) : QStringLiteral("0");
    if (!IsNumericString(majorText) || !IsNumericString(minorText)) {
        throw EOxBundletBadHeader(QStringLiteral("Not a valid bundlet header"));
    }
    bool ok = false;
    major = majorText.toInt(&ok);
    // Minor is converted only after major succeeded, as the second toInt would otherwise overwrite
    // a failure in ok.
    if (ok) {
        minor = minorText.toInt(&ok);
    }
    if (!ok) {
        throw EOxBundletBadHeader(QStringLiteral("Not a valid bundlet header"));
    }
}

void RequireIds(const QDomElement& element)
{
    if (!element.hasAttribute(QStringLiteral("reposId")) || !element.hasAttribute(QStringLiteral("id"))) {
        throw EOxBundletMissingAttribute(QString::fromLatin1(MissingIdText));
    }
}

QDomElement RequireSection(const QDomElement& parent, const QString& name)
{
    QDomElement element = parent.firstChildElement(name);
    if (element.isNull()) {
        throw EOxBundletMissingElement(
            QStringLiteral("A mandatory element (%1) is missing from the bundlet file.").arg(name));
    }
    return element;
}

// Unpacked data growing by doubling, up to the limit: a large file unpacks
// without moving the whole block for every piece.
class TUnpackStream : public TOxMemoryStream {
public:
    explicit TUnpackStream(qint64 limit)
        : FLimit(limit)
    {
    }

    // The raised figure goes back to the caller through the reference. With 40 MB held and a limit
    // of 64 MB, a request for 41 MB becomes 64, not 80. A first allocation, a shrinking one and a
    // request above the limit keep the size asked for; the limit itself is enforced by the
    // unpacking call, not here.
    char* Realloc(qint64& newCapacity) override
    {
        if (newCapacity > GetCapacity() && GetCapacity() > 0) {
            newCapacity = std::max(newCapacity, std::min(GetCapacity() * 2, FLimit));
        }
        return TOxMemoryStream::Realloc(newCapacity);
    }

private:
    qint64 FLimit;
};

// Refuses a second entry with an id already taken: the later one would
// silently take the first one's place.
void RefuseTaken(QSet<QString>& taken, const TOxRQId& id, const QString& kind)
{
    // The caller's set decides the scope: LoadBytes keeps one for items and one for relationships,
    // so an item and a relationship may share an id.
    const QString key = RQIdToStr(id);
    if (taken.contains(key)) {
        throw EOxBundletDuplicateId(
            QStringLiteral("The bundlet holds two %1 with the same id (%2); it cannot be imported.").arg(kind, key));
    }
    taken.insert(key);
}

// Refuses items that hold or embed themselves through a loop, and a nesting
// deeper than the import walks.
void RefuseLoops(const QHash<QString, QStringList>& children, const QString& top)
{
    // mkOpen marks an item on the current path, mkDone one whose children have been walked.
    // Meeting an open item closes a loop; meeting a done one does not, so an item with two parents
    // passes. mkNone has to stay the zero value, because looking up an unmarked item yields it.
    enum TMark : quint8 { mkNone, mkOpen, mkDone };
    QHash<QString, TMark> marks;
    struct TFrame {
        QString Item;
        qsizetype Next = 0;
    };
    // From the top first, so that the nesting is counted as the import walks it.
    QStringList starts { top };
    // Holders that cannot be reached from the top are started from as well, or a loop among them
    // alone would go unseen.
    starts << children.keys();
    for (const QString& start : starts) {
        if (marks.value(start) != mkNone) {
            continue;
        }
        // Iterative, so that a deep file cannot exhaust the stack here.
        std::vector<TFrame> path { TFrame { start } };
        marks.insert(start, mkOpen);
        while (!path.empty()) {
            TFrame& top = path.back();
            const QStringList below = children.value(top.Item);
            if (top.Next >= below.size()) {
                marks.insert(top.Item, mkDone);
                path.pop_back();
                continue;
            }
            // Next moves on before the push below, which may reallocate path and leave the
            // reference top dangling.
            const QString child = below.at(top.Next++);
            const TMark mark = marks.value(child);
            if (mark == mkOpen) {
                throw EOxBundletLoop(QStringLiteral("The bundlet's items hold one another in a loop (item %1 holds "
                                                    "itself through %2 others); it cannot be imported.")
                                         .arg(child)
                                         .arg(path.size() - 1));
            }
            if (mark == mkNone) {
                // The start counts as one level: with 256 items open a further unvisited child is
                // refused.
                if (qsizetype(path.size()) >= OxBundletMaxDepth) {
                    throw EOxBundletLoop(QStringLiteral(
                        "The bundlet's items are nested more than %1 levels deep; it cannot be imported.")
                                             .arg(OxBundletMaxDepth));
                }
                marks.insert(child, mkOpen);
                path.push_back(TFrame { child });
            }
        }
    }
}

} // namespace

qint64 OxBundletUnpackLimit(qint64 packedSize, qint64 ceiling)
{
    // Dividing the ceiling avoids an overflow in the product. With a ceiling of 1 GiB, files above
    // 16 MiB get the full ceiling, 2 MiB gives 128 MiB, and 100 KiB gives 6.25 MiB, which the next
    // line lifts to 64 MiB. A ceiling below that floor still wins, because min is applied last.
    const qint64 byRatio = packedSize > ceiling / OxBundletMaxPackRatio ? ceiling : packedSize * OxBundletMaxPackRatio;
    return std::min(ceiling, std::max(OxBundletMinUnpackLimit, byRatio));
}

void OxCheckBundletHeader(const QDomElement& root)
{
    if (root.tagName() != QStringLiteral("CvExportDocument") || !root.hasAttribute(QStringLiteral("version"))) {
        throw EOxBundletBadHeader(QStringLiteral("Not a valid bundlet header"));
    }
    const QString version = root.attribute(QStringLiteral("version"));
    int major = 0;
    int minor = 0;
    int expectedMajor = 0;
    int expectedMinor = 0;
    ParseVersion(version, major, minor);
    ParseVersion(OxBundletVersion, expectedMajor, expectedMinor);
    // Minor counts only between equal majors: against 2.1, versions 1.9 and 2.0 are too low, 2.2
    // and 3.0 too high. A bare 2 reads as 2.0 and is too low.
    if (major < expectedMajor || (major == expectedMajor && minor < expectedMinor)) {
        throw EOxBundletFmtVersionTooLow(
            QStringLiteral("The bundlet format version (%1) is not compatible with this application which expects "
                           "version %2.\r\nTry running the utility program \"bundletconv.exe\" to convert the "
                           "bundlet format.")
                .arg(version, OxBundletVersion));
    }
    if (major > expectedMajor || (major == expectedMajor && minor > expectedMinor)) {
        throw EOxBundletFmtVersionTooHigh(
            QStringLiteral("The bundlet format version (%1) is not compatible with this application which expects "
                           "version %2.\r\nYou may have to upgrade the software to a later version to import this "
                           "bundlet.")
                .arg(version, OxBundletVersion));
    }
}

// The lists exist from the start, since Items and HoldingRelships dereference the pointers even
// before a load.
TOxBundletLoader::TOxBundletLoader()
    : FItems(std::make_unique<TOxImpItemRQIdList>())
    , FHolding(std::make_unique<TOxImpEntityRQIdList>())
{
}

TOxBundletLoader::~TOxBundletLoader() = default;

TOxRQId TOxBundletLoader::DefaultRootRQId() const
{
    return GetRQIdFromXMLNode(FDefaultRoot);
}

void TOxBundletLoader::LoadFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EOxImportException(file.errorString());
    }
    LoadBytes(file.readAll());
}

void TOxBundletLoader::LoadBytes(const QByteArray& bytes)
{
    // Used as it stands when DecompressStream returns false, which is how a plain file gets
    // through.
    QByteArray text = bytes;
    TOxMemoryStream source;
    source.WriteBuffer(bytes);
    // Writing left the position at the end; unpacking has to read from the start.
    source.SetPosition(0);
    // What unpacks may be large only as far as the file is: a small file that
    // claims gigabytes is refused before it fills memory.
    const qint64 limit = OxBundletUnpackLimit(bytes.size(), MaxUnpackedSize);
    TUnpackStream unpacked(limit);
    try {
        if (DecompressStream(source, unpacked, nullptr, limit)) {
            text = unpacked.Bytes();
        }
    } catch (const EDecompressionLimitError&) {
        throw EOxBundletTooLarge(QStringLiteral("The bundlet file unpacks to more than %1 MB, far more than a file of "
                                                "%2 KB holds; it cannot be imported.")
                                     .arg(limit / (1024 * 1024))
                                     .arg((bytes.size() + 1023) / 1024));
    } catch (const EDecompressionError& error) {
        throw EOxImportException(QString::fromUtf8(error.what()));
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, &message, &line, &column)) {
        throw EOxImportException(QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column));
    }
    const QDomElement root = document.documentElement();
    OxCheckBundletHeader(root);

    auto items = std::make_unique<TOxImpItemRQIdList>();
    auto holding = std::make_unique<TOxImpEntityRQIdList>();
    bool discussions = false;
    QSet<QString> taken;
    // Holding and embedding places by the holding item, for the loop check.
    QHash<QString, QStringList> children;
    // The default root goes into the item list too, so holding relationships that start at it find
    // their parent, and no later item may use its id.
    const QDomElement defaultRoot = RequireSection(root, QStringLiteral("DefaultRepositoryRoot"));
    RequireIds(defaultRoot);
    RefuseTaken(taken, GetRQIdFromXMLNode(defaultRoot), QStringLiteral("items"));
    items->SetXMLNode(GetRQIdFromXMLNode(defaultRoot), defaultRoot);

    const QDomElement itemsElement = RequireSection(root, QStringLiteral("CvItems"));
    for (QDomElement item = itemsElement.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        RequireIds(item);
        if (!item.hasAttribute(QStringLiteral("itemType"))) {
            throw EOxBundletInvalidItemType(QStringLiteral("Item type not specified in bundlet file."));
        }
        RefuseTaken(taken, GetRQIdFromXMLNode(item), QStringLiteral("items"));
        items->SetXMLNode(GetRQIdFromXMLNode(item), item);
        if (item.attribute(QStringLiteral("itemType")).toInt() == OxItemTypeDiscServer) {
            discussions = true;
        }
    }

    const QDomElement relshipsElement = RequireSection(root, QStringLiteral("Relationships"));
    const QDomElement holdingElement = RequireSection(relshipsElement, QStringLiteral("Holding"));
    // Every relationship of the file has an id of its own: the import keeps
    // them by id, so a second one would be lost or mistaken for the first.
    QSet<QString> relshipsTaken;
    // Either section may be absent: a null element has no children, so the inner loop does not
    // run. Ids are optional here but must be unique where given. Of the two kinds only embedding
    // feeds the loop check; references may lead in circles.
    for (const QString& kind : { QStringLiteral("Embedding"), QStringLiteral("Reference") }) {
        const QDomElement section = relshipsElement.firstChildElement(kind);
        for (QDomElement relship = section.firstChildElement(); !relship.isNull();
             relship = relship.nextSiblingElement()) {
            if (relship.hasAttribute(QStringLiteral("id"))) {
                RefuseTaken(relshipsTaken, GetRQIdFromXMLNode(relship), QStringLiteral("relationships"));
            }
            if (kind == QLatin1String("Embedding")) {
                children[RQIdToStr(GetRQIdFromXMLNode(relship.firstChildElement(QStringLiteral("FromItemRQId"))))]
                    << RQIdToStr(GetRQIdFromXMLNode(relship.firstChildElement(QStringLiteral("ToItemRQId"))));
            }
        }
    }
    for (QDomElement relship = holdingElement.firstChildElement(); !relship.isNull();
         relship = relship.nextSiblingElement()) {
        RequireIds(relship);
        const TOxRQId relshipRQId = GetRQIdFromXMLNode(relship);
        RefuseTaken(relshipsTaken, relshipRQId, QStringLiteral("relationships"));
        holding->SetXMLNode(relshipRQId, relship);
        const QDomElement from = relship.firstChildElement(QStringLiteral("FromItemRQId"));
        // A holder that is not in the list is passed over, whereas a held item that is missing
        // ends the load below.
        if (TOxImpItemRQIdInfo* parent = items->FindItemInfo(GetRQIdFromXMLNode(from))) {
            parent->ChildRelshipIds.Add(relshipRQId.EntityId);
        }
        const QDomElement to = relship.firstChildElement(QStringLiteral("ToItemRQId"));
        // A relationship without this element stays in the holding list but adds no link to the
        // loop check.
        if (!to.isNull()) {
            TOxImpItemRQIdInfo* child = items->FindItemInfo(GetRQIdFromXMLNode(to));
            if (child == nullptr) {
                throw EOxBundletMissingElement(QStringLiteral("A referenced item is missing from the bundlet."));
            }
            child->ParentRelshipIds.Add(relshipRQId.EntityId);
            children[RQIdToStr(GetRQIdFromXMLNode(from))] << RQIdToStr(GetRQIdFromXMLNode(to));
        }
    }
    RefuseLoops(children, RQIdToStr(GetRQIdFromXMLNode(defaultRoot)));

    // Nothing is refused from here on. The lists of an earlier load are destroyed, so references
    // taken from Items or HoldingRelships before this call must not be used afterwards.
    FDocument = document;
    FDefaultRoot = defaultRoot;
    FItems = std::move(items);
    FHolding = std::move(holding);
    FDiscussions = discussions;
}
