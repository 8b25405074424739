#include "OxUBundletLoader.h"

#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUCvItem.h"
#include "OxUToolsText.h"

#include <QFile>

namespace {

const char* const MissingIdText = "A mandatory Id field is missing from an element in the bundlet file.";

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

} // namespace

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
    QByteArray text = bytes;
    TOxMemoryStream source;
    source.WriteBuffer(bytes);
    source.SetPosition(0);
    TOxMemoryStream unpacked;
    try {
        if (DecompressStream(source, unpacked, nullptr, MaxUnpackedSize)) {
            text = unpacked.Bytes();
        }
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
    const QDomElement defaultRoot = RequireSection(root, QStringLiteral("DefaultRepositoryRoot"));
    RequireIds(defaultRoot);
    items->SetXMLNode(GetRQIdFromXMLNode(defaultRoot), defaultRoot);

    const QDomElement itemsElement = RequireSection(root, QStringLiteral("CvItems"));
    for (QDomElement item = itemsElement.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        RequireIds(item);
        if (!item.hasAttribute(QStringLiteral("itemType"))) {
            throw EOxBundletInvalidItemType(QStringLiteral("Item type not specified in bundlet file."));
        }
        items->SetXMLNode(GetRQIdFromXMLNode(item), item);
        if (item.attribute(QStringLiteral("itemType")).toInt() == OxItemTypeDiscServer) {
            discussions = true;
        }
    }

    const QDomElement holdingElement
        = RequireSection(RequireSection(root, QStringLiteral("Relationships")), QStringLiteral("Holding"));
    for (QDomElement relship = holdingElement.firstChildElement(); !relship.isNull();
         relship = relship.nextSiblingElement()) {
        RequireIds(relship);
        const TOxRQId relshipRQId = GetRQIdFromXMLNode(relship);
        holding->SetXMLNode(relshipRQId, relship);
        const QDomElement from = relship.firstChildElement(QStringLiteral("FromItemRQId"));
        if (TOxImpItemRQIdInfo* parent = items->FindItemInfo(GetRQIdFromXMLNode(from))) {
            parent->ChildRelshipIds.Add(relshipRQId.EntityId);
        }
        const QDomElement to = relship.firstChildElement(QStringLiteral("ToItemRQId"));
        if (!to.isNull()) {
            TOxImpItemRQIdInfo* child = items->FindItemInfo(GetRQIdFromXMLNode(to));
            if (child == nullptr) {
                throw EOxBundletMissingElement(QStringLiteral("A referenced item is missing from the bundlet."));
            }
            child->ParentRelshipIds.Add(relshipRQId.EntityId);
        }
    }

    FDocument = document;
    FDefaultRoot = defaultRoot;
    FItems = std::move(items);
    FHolding = std::move(holding);
    FDiscussions = discussions;
}
