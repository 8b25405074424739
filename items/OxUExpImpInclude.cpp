/*
 * Gives export and import their common ground: control objects that carry handlers, the abort flag
 * and id lists, helpers for finding and adding XML elements, a reader that converts attributes,
 * and a writer that puts XML out in a fixed order. Errors go through ReportError, whose handler
 * can stop the run by its answer. An import maps ids found in the file to new ones through sorted
 * lists, and DecodeContent charges decoded content against one budget for the whole run. Only the
 * attribute orders are shared by the process, so a lock guards them.
 */
#include "OxUExpImpInclude.h"

#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxXMLStore.h"

#include <QDomDocument>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Sorting is switched on last, so the order is built with case already ignored and duplicates
// already ruled. "Docs" and "docs" then count as one entry.
void MakeSortedCaseInsensitive(TOxStringList& list)
{
    list.SetCaseSensitive(false);
    list.Duplicates = dupIgnore;
    list.SetSorted(true);
}

// Null entries sort behind the others and equal each other. TOxImpEntityRQIdList::Find assumes
// this same order, so the two must change together.
int CompareInfos(const TOxImpEntityRQIdInfo* a, const TOxImpEntityRQIdInfo* b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? 1 : -1);
    return CompareRQId(a->FileRQId, b->FileRQId);
}

} // namespace

TOxExpImpControlObject::TOxExpImpControlObject()
{
    MakeSortedCaseInsensitive(Urls);
}

TOxExpImpControlObject::~TOxExpImpControlObject() = default;

// Without a handler, errors do not end the run. A stop answer is both returned and kept in Abort,
// so outer loops that see only Progress learn of it too.
qint32 TOxExpImpControlObject::ReportError(
    qint32 kind, const std::exception* error, const QDomNode& node, const QString& text)
{
    if (!OnError)
        return OxExpImpAnswerGoOn;
    const qint32 answer = OnError(kind, error, node, text, 0, *this);
    if (answer == OxExpImpAnswerStop)
        Abort = true;
    return answer;
}

// The handler gets this object and can set Abort itself. An abort set earlier by ReportError also
// gives false, even when no progress handler exists.
bool TOxExpImpControlObject::Progress(const QString& caption)
{
    if (OnProgress)
        OnProgress(caption, *this);
    return !Abort;
}

TOxExportControlObject::TOxExportControlObject()
{
    // The list is ordered by id comparison, and IsExported searches by the same rule.
    Exported.Sorted = true;
    Exported.Duplicates = dupIgnore;
    Exported.SortCompare = CompareRQIdEntries;
}

TOxExportControlObject::~TOxExportControlObject() = default;

bool TOxExportControlObject::IsExported(const TOxRQId& itemRQId) const
{
    // Find needs a place for the position, which has no use here. The address of the id serves as
    // the key to compare with.
    int index = 0;
    return Exported.Find(&itemRQId, index);
}

TOxImpFileInfoList::TOxImpFileInfoList()
    : TOxObjectList<TOxImpFileInfo>(true)
{
}

TOxImpFileInfoList::~TOxImpFileInfoList()
{
    // Emptied while this class's part still exists: once a base destructor runs, virtual calls no
    // longer reach the overrides of the derived class.
    Clear();
}

TOxImpEntityRQIdInfo::~TOxImpEntityRQIdInfo() = default;

TOxImpItemRQIdInfo::TOxImpItemRQIdInfo() = default;

TOxImpItemRQIdInfo::~TOxImpItemRQIdInfo() = default;

// Sorted by the id from the file, which is what lets Find halve the range instead of walking
// through it.
TOxImpEntityRQIdList::TOxImpEntityRQIdList()
    : Base(true)
{
    Sorted = true;
    Duplicates = dupIgnore;
    SortCompare = CompareInfos;
}

TOxImpEntityRQIdList::~TOxImpEntityRQIdList()
{
    Clear();
}

// The callback says how the entry at the middle compares with the sought id. A null entry answers
// 1, meaning it lies behind, which fits the order of CompareInfos. The index is the entry's
// position when true is returned.
bool TOxImpEntityRQIdList::Find(const TOxRQId& fileRQId, int& index) const
{
    return OxBinaryFind(
        GetCount(),
        [&](int middle) {
            const TOxImpEntityRQIdInfo* info = FList[middle];
            return info == nullptr ? 1 : CompareRQId(info->FileRQId, fileRQId);
        },
        index);
}

// The pointer refers to the list's own entry, so changes through it are seen by later lookups.
// Changing its FileRQId would break the sort order.
TOxImpEntityRQIdInfo* TOxImpEntityRQIdList::FindInfo(const TOxRQId& fileRQId) const
{
    int index = 0;
    return Find(fileRQId, index) ? GetItem(index) : nullptr;
}

// An id that was never entered gives NullRQId. An entry made by SetXMLNode alone answers with
// whatever its NewRQId still holds, so both cases mean that no new id was assigned.
TOxRQId TOxImpEntityRQIdList::GetNewRQId(const TOxRQId& fileRQId) const
{
    const TOxImpEntityRQIdInfo* info = FindInfo(fileRQId);
    return info != nullptr ? info->NewRQId : NullRQId;
}

// Creates the entry if needed, and so does SetXMLNode. The two may therefore come in any order and
// still fill the same entry.
void TOxImpEntityRQIdList::SetNewRQId(const TOxRQId& fileRQId, const TOxRQId& newRQId)
{
    Ensure(fileRQId)->NewRQId = newRQId;
}

void TOxImpEntityRQIdList::SetXMLNode(const TOxRQId& fileRQId, const QDomElement& element)
{
    Ensure(fileRQId)->XMLNode = element;
}

TOxImpEntityRQIdInfo* TOxImpEntityRQIdList::Ensure(const TOxRQId& fileRQId)
{
    if (TOxImpEntityRQIdInfo* info = FindInfo(fileRQId))
        return info;
    // Created through NewInfo so that a derived list supplies its own entry class.
    TOxImpEntityRQIdInfo* info = NewInfo();
    // Must come before Add, which places the entry by this id; set later, the entry would sit in
    // the wrong place and not be found.
    info->FileRQId = fileRQId;
    Add(info);
    return info;
}

TOxImpEntityRQIdInfo* TOxImpEntityRQIdList::NewInfo() const
{
    return new TOxImpEntityRQIdInfo();
}

TOxImpItemRQIdList::~TOxImpItemRQIdList()
{
    Clear();
}

// The unchecked cast holds because Ensure makes this list's entries through the NewInfo below.
// Adding a plain TOxImpEntityRQIdInfo would break that rule.
TOxImpItemRQIdInfo* TOxImpItemRQIdList::GetItemInfo(int index) const
{
    return static_cast<TOxImpItemRQIdInfo*>(GetItem(index));
}

TOxImpItemRQIdInfo* TOxImpItemRQIdList::FindItemInfo(const TOxRQId& fileRQId) const
{
    // A null result from FindInfo stays null through the cast.
    return static_cast<TOxImpItemRQIdInfo*>(FindInfo(fileRQId));
}

TOxImpEntityRQIdInfo* TOxImpItemRQIdList::NewInfo() const
{
    return new TOxImpItemRQIdInfo();
}

TOxImportControlObject::TOxImportControlObject()
    : KeywordRefs(true)
{
    MakeSortedCaseInsensitive(ForbiddenFolders);
    MakeSortedCaseInsensitive(ForbiddenFolderTrees);
}

TOxImportControlObject::~TOxImportControlObject() = default;

// Decodes under two limits, the one for the item and the budget left for the whole import. The
// target should be empty at the start, since its full size is charged afterwards. A failure raises
// and leaves the remaining budget uncharged. A negative declaredSize means that no size was
// declared.
void TOxImportControlObject::DecodeContent(
    const QString& text, bool compressed, TOxStream& target, qint64 itemLimit, qint64 declaredSize)
{
    if (declaredSize > itemLimit)
        throw Exception(QStringLiteral("The element declares %1 bytes of content, more than the %2 bytes an item may "
                                       "hold.")
                            .arg(declaredSize)
                            .arg(itemLimit));
    // A declared size becomes the limit itself: with 1000 allowed and 200 declared, decoding may
    // yield at most 200. Undeclared compressed content is bounded by its text length times a
    // ratio, but not below the floor, so that short texts which expand well still pass.
    if (declaredSize >= 0)
        itemLimit = declaredSize;
    else if (compressed)
        itemLimit = qMin(itemLimit, qMax(OxUndeclaredContentFloor, qint64(text.size()) * OxUndeclaredContentRatio));
    // Negative means not measured yet. The free space is asked once and then counted down, so 500
    // free and an item of 200 leave 300 for the rest.
    if (ContentBudget < 0) {
        // Where the free space cannot be known, only the item's own limit holds.
        const qint64 free = OxFreeDiskSpace(ContentFolder);
        ContentBudget = free < 0 ? std::numeric_limits<qint64>::max() : free;
    }
    // Reads the budget at the moment of the call, so the message names what was left when the
    // limit was hit.
    const auto spent = [this]() {
        return Exception(QStringLiteral("The content of the import needs more than the %1 bytes free in \"%2\".")
                             .arg(ContentBudget)
                             .arg(ContentFolder));
    };
    // Checked before decoding, so content known to be too large writes nothing to the target.
    if (declaredSize > ContentBudget)
        throw spent();
    const qint64 limit = qMin(itemLimit, ContentBudget);
    bool decoded = false;
    try {
        decoded = DecodeTextToStream(text, compressed, target, limit);
    } catch (const EDecompressionLimitError&) {
        // Tells which limit was hit. With 500 for the item and 300 left in the budget, the limit
        // is 300 and the budget is to blame; when the item's own limit is the smaller or equal
        // one, the original exception goes on.
        if (limit < itemLimit)
            throw spent();
        throw;
    }
    if (!decoded)
        throw Exception(QStringLiteral("The content of the element could not be decoded."));
    // Plain base64 is decoded whole: its size is known only now.
    const qint64 size = target.GetSize();
    if (size > ContentBudget)
        throw spent();
    // Charged after success, by the decoded size and not by the declared one.
    ContentBudget -= size;
}

QString TOxImportControlObject::GetCaptionPathText() const
{
    return CaptionPath.GetDelimitedText(QStringLiteral("/"));
}

// The attribute "entityId" wins whenever it is present, even if empty; "id" is the fallback, as
// items carry "id" and references carry "entityId". Missing attributes give empty parts.
TOxRQId GetRQIdFromXMLNode(const QDomElement& element)
{
    TOxRQId id;
    id.ReposId = element.attribute(QStringLiteral("reposId"));
    const QString entityIdName = QStringLiteral("entityId");
    id.EntityId = element.hasAttribute(entityIdName) ? element.attribute(entityIdName)
                                                     : element.attribute(QStringLiteral("id"));
    return id;
}

// Qt gives no local name to nodes created or parsed without namespace handling. For these the
// prefix is cut off by hand: "ox:Item" becomes "Item", and a name without a colon stays whole.
QString OxXMLLocalName(const QDomNode& node)
{
    const QString localName = node.localName();
    if (!localName.isEmpty())
        return localName;
    const QString name = node.nodeName();
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

// Looks at direct children only and returns the first match, ignoring case and prefix. A null
// parent has no children and gives a null element, so calls can be chained.
QDomElement OxFindChildElement(const QDomNode& parent, const QString& name)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (OxXMLLocalName(child).compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return {};
}

// The parent must belong to a document, which creates the child. QDomElement is a handle to a
// shared node, so the returned element and the one in the tree are the same.
QDomElement OxAddChildElement(QDomElement& parent, const QString& name)
{
    QDomElement child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
    return child;
}

// Adds a new "Derived" with every call. OxFindDerivedElement looks into the first one only, so
// call this once for each element.
QDomElement OxAddDerivedElement(QDomElement& element, const QString& tagName)
{
    QDomElement derived = OxAddChildElement(element, QStringLiteral("Derived"));
    return OxAddChildElement(derived, tagName);
}

QDomElement OxFindDerivedElement(const QDomElement& element, const QString& tagName)
{
    const QDomElement derived = OxFindChildElement(element, QStringLiteral("Derived"));
    return derived.isNull() ? QDomElement() : OxFindChildElement(derived, tagName);
}

// The report names the element that was searched, because the missing one is null, and gives the
// path as text, such as "Derived/TaskItem". The result is null with or without a control object,
// so callers must cope with that.
QDomElement OxReadDerivedElement(const QDomElement& element, const QString& tagName, TOxImportControlObject* importCtl)
{
    const QDomElement found = OxFindDerivedElement(element, tagName);
    if (found.isNull() && importCtl != nullptr)
        importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, QStringLiteral("Derived/") + tagName);
    return found;
}

QString OxXMLBoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString OxXMLDateTimeText(TOxDateTime value)
{
    return DateTimeToIsoStr(value);
}

// Accepts the words in any case with blanks around them, and whole numbers, where anything but 0
// is true: "-1" gives true. For "yes" it returns false and leaves the value untouched.
bool OxTryXMLTextToBool(const QString& text, bool& value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (trimmed.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    bool converted = false;
    const qint64 number = trimmed.toLongLong(&converted);
    if (converted)
        value = number != 0;
    return converted;
}

TOxXMLAttributeReader::TOxXMLAttributeReader(const QDomElement& element, TOxImportControlObject* importCtl)
    : FElement(element)
    , FImportCtl(importCtl)
{
}

bool TOxXMLAttributeReader::Has(const QString& name) const
{
    return !FElement.isNull() && FElement.hasAttribute(name);
}

// A name is kept once, however often the same attribute is read.
void TOxXMLAttributeReader::Note(const QString& name)
{
    if (!FProblems.contains(name))
        FProblems.append(name);
}

// A null element is not noted: its absence is a matter for whoever looked for it, and noting each
// attribute would repeat one problem many times. An attribute that is present but empty counts as
// found.
bool TOxXMLAttributeReader::Text(const QString& name, bool required, QString& text)
{
    if (FElement.isNull())
        return false;
    if (!FElement.hasAttribute(name)) {
        if (required)
            Note(name);
        return false;
    }
    text = FElement.attribute(name);
    return true;
}

// The default stands in for a missing attribute only; a present but empty one gives an empty
// string.
QString TOxXMLAttributeReader::ReadString(const QString& name, const QString& defaultValue, bool required)
{
    QString text;
    return Text(name, required, text) ? text : defaultValue;
}

// Text that does not fit 32 bits, such as "3000000000", fails like letters do: the name is noted
// and the default returned. An empty attribute is noted too, even when it is not required.
qint32 TOxXMLAttributeReader::ReadInteger(const QString& name, qint32 defaultValue, bool required)
{
    QString text;
    if (!Text(name, required, text))
        return defaultValue;
    bool converted = false;
    const qint32 value = text.trimmed().toInt(&converted);
    if (!converted) {
        Note(name);
        return defaultValue;
    }
    return value;
}

// Same rules as ReadInteger with the 64-bit range, so "3000000000" is accepted here.
qint64 TOxXMLAttributeReader::ReadInt64(const QString& name, qint64 defaultValue, bool required)
{
    QString text;
    if (!Text(name, required, text))
        return defaultValue;
    bool converted = false;
    const qint64 value = text.trimmed().toLongLong(&converted);
    if (!converted) {
        Note(name);
        return defaultValue;
    }
    return value;
}

double TOxXMLAttributeReader::ReadFloat(const QString& name, double defaultValue, bool required)
{
    QString text;
    if (!Text(name, required, text))
        return defaultValue;
    bool converted = false;
    const double value = text.trimmed().toDouble(&converted);
    // Qt converts texts such as "inf" and "nan" successfully, so they have to be turned away
    // separately.
    if (!converted || !std::isfinite(value)) {
        Note(name);
        return defaultValue;
    }
    return value;
}

// Takes what OxTryXMLTextToBool takes, numbers included. Other text is noted and gives the
// default.
bool TOxXMLAttributeReader::ReadBoolean(const QString& name, bool defaultValue, bool required)
{
    QString text;
    if (!Text(name, required, text))
        return defaultValue;
    bool value = defaultValue;
    if (!OxTryXMLTextToBool(text, value)) {
        Note(name);
        return defaultValue;
    }
    return value;
}

TOxDateTime TOxXMLAttributeReader::ReadDateTime(const QString& name, TOxDateTime defaultValue, bool required)
{
    QString text;
    if (!Text(name, required, text))
        return defaultValue;
    TOxDateTime value;
    if (!TryIsoStrToDateTime(text, value)) {
        Note(name);
        return defaultValue;
    }
    return value;
}

// Sends the names noted since the last call in one report. After two names were reported, a third
// makes mid(2) yield just that one. The result covers the reader's whole life: true only if no
// name was ever noted.
bool TOxXMLAttributeReader::ReportProblems()
{
    if (FProblems.size() > FReported && FImportCtl != nullptr)
        FImportCtl->ReportError(
            OxExpImpErrorUnreadable, nullptr, FElement, FProblems.mid(FReported).join(QStringLiteral(", ")));
    // Advanced even without a control object, so the same names are not gathered again.
    FReported = int(FProblems.size());
    return FProblems.isEmpty();
}

// ---- Writing item XML in order ----

namespace {

// Built-in attribute orders by tag name. Names are matched exactly, case included, so an entry has
// to be spelled as the attribute is written. An attribute missing from its list is still written,
// after the listed ones.
QHash<QString, QStringList> ItemModelAttributeOrders()
{
    QHash<QString, QStringList> result;
    {
        const QStringList idAttributes { QStringLiteral("reposId"), QStringLiteral("id") };
        result.insert(QStringLiteral("CvItem"),
            idAttributes
                + QStringList { QStringLiteral("itemType"), QStringLiteral("itemFlags"),
                    QStringLiteral("childrenSortStyle"), QStringLiteral("createdTimestamp"),
                    QStringLiteral("lastModified"), QStringLiteral("lastIndexed"), QStringLiteral("categories"),
                    QStringLiteral("description"), QStringLiteral("imageIndex"),
                    QStringLiteral("duplicateCaptionsHolding"), QStringLiteral("DuplicateCaptionsReference"),
                    QStringLiteral("DuplicateCaptionsEmbedding") });
        result.insert(QStringLiteral("Extension"),
            idAttributes
                + QStringList {
                    QStringLiteral("extnType"), QStringLiteral("createdTimestamp"), QStringLiteral("lastModified") });
        result.insert(QStringLiteral("Relationship"),
            idAttributes
                + QStringList { QStringLiteral("relationshipType"), QStringLiteral("caption"), QStringLiteral("seqNr"),
                    QStringLiteral("hidden") });
        // References name their target by "entityId", unlike the elements above, which carry their
        // own "id".
        const QStringList rqId { QStringLiteral("reposId"), QStringLiteral("entityId") };
        result.insert(QStringLiteral("FromItemRQId"), rqId);
        result.insert(QStringLiteral("ToItemRQId"), rqId);
        result.insert(QStringLiteral("DocBaseItem"),
            { QStringLiteral("fileSize"), QStringLiteral("fileCreatedDate"), QStringLiteral("fileLastModified"),
                QStringLiteral("fileLastAccessed"), QStringLiteral("author"), QStringLiteral("authorEmail"),
                QStringLiteral("selfRating"), QStringLiteral("lastViewDurn"), QStringLiteral("cumViewDurn"),
                QStringLiteral("nativeAppId"), QStringLiteral("nativeAppItemId"), QStringLiteral("contentFileExtn"),
                QStringLiteral("contentSize") });
        const QStringList content { QStringLiteral("encoding"), QStringLiteral("compressed") };
        result.insert(QStringLiteral("Content"), content);
        result.insert(QStringLiteral("LocalFileContent"), content);
        result.insert(QStringLiteral("FileItem"),
            { QStringLiteral("url"), QStringLiteral("resolvedUrl"), QStringLiteral("sourceUrl"),
                QStringLiteral("fileItemFlags"), QStringLiteral("popupFlags"), QStringLiteral("browserFlags"),
                QStringLiteral("offlineLinksDepth"), QStringLiteral("offlineWebCacheId") });
        result.insert(QStringLiteral("NoteItem"), { QStringLiteral("noteFlags"), QStringLiteral("noteFormat") });
        result.insert(QStringLiteral("EmailItem"),
            { QStringLiteral("messageId"), QStringLiteral("fromRaw"), QStringLiteral("toRaw"), QStringLiteral("cCRaw"),
                QStringLiteral("bCCRaw"), QStringLiteral("sendTimeStamp"), QStringLiteral("recvTimeStamp"),
                QStringLiteral("importance"), QStringLiteral("subject") });
        result.insert(QStringLiteral("LocalRepositoryItem"),
            { QStringLiteral("dBDirectory"), QStringLiteral("tmpDirectory"), QStringLiteral("localWorkDirectory"),
                QStringLiteral("enabled") });
        result.insert(QStringLiteral("ServerRepositoryItem"),
            { QStringLiteral("hostName"), QStringLiteral("port"), QStringLiteral("databaseName"),
                QStringLiteral("svrReposFlags"), QStringLiteral("connectTimeout"), QStringLiteral("readTimeout"),
                QStringLiteral("localWorkDirectory"), QStringLiteral("enabled") });
    }
    return result;
}

struct TAttributeOrders {
    std::mutex Lock;
    QHash<QString, QStringList> ByTag = ItemModelAttributeOrders();
};

// A static inside a function is built on first use, once even with several threads. A registration
// made during program start therefore finds the built-in orders in place.
TAttributeOrders& AttributeOrders()
{
    static TAttributeOrders orders;
    return orders;
}

QList<QDomAttr> AttributesInOrder(const QDomElement& element)
{
    QStringList order;
    {
        // Only the copy of the list is taken under the lock; sorting then works on that copy. An
        // unknown tag gives an empty list, which leaves plain name order.
        TAttributeOrders& orders = AttributeOrders();
        const std::lock_guard lock(orders.Lock);
        order = orders.ByTag.value(element.tagName());
    }
    const QDomNamedNodeMap map = element.attributes();
    QList<QDomAttr> attributes;
    for (int i = 0; i < map.count(); ++i)
        attributes.append(map.item(i).toAttr());
    // Attributes not in the list share the rank behind the last one: with two listed names, both
    // "x" and "y" get rank 2.
    const auto rank = [&order](const QDomAttr& attribute) {
        const qsizetype index = order.indexOf(attribute.name());
        return index < 0 ? order.size() : index;
    };
    std::sort(attributes.begin(), attributes.end(), [&rank](const QDomAttr& a, const QDomAttr& b) {
        const qsizetype rankA = rank(a);
        const qsizetype rankB = rank(b);
        // The name decides between equal ranks. Qt keeps attributes in no defined order, so
        // without this rule the same element could be written differently from run to run.
        return rankA != rankB ? rankA < rankB : a.name() < b.name();
    });
    return attributes;
}

// Writes a node and its subtree. The indent flag says whether the node stands on a line of its
// own, with one blank for each level. Once an element contains something other than elements, its
// whole subtree is written without added blanks or line breaks, since these would become part of
// the text.
void WriteNode(QString& out, const QDomNode& node, int depth, bool indent)
{
    if (node.isElement()) {
        const QDomElement element = node.toElement();
        if (indent)
            out += QString(depth, u' ');
        out += u'<' + element.tagName();
        for (const QDomAttr& attribute : AttributesInOrder(element)) {
            out += u' ' + attribute.name() + QLatin1String("=\"");
            OxAppendXmlEscaped(out, attribute.value(), true);
            out += u'"';
        }
        if (!element.hasChildNodes()) {
            out += QLatin1String("/>");
        } else {
            out += u'>';
            // Text keeps its place: only an element of elements is laid out.
            bool elementsOnly = indent;
            // Stops at the first child that is no element. A comment among the children also turns
            // the layout off.
            for (QDomNode child = element.firstChild(); !child.isNull() && elementsOnly; child = child.nextSibling())
                elementsOnly = child.isElement();
            if (elementsOnly)
                out += u'\n';
            // Passing elementsOnly instead of indent is what hands the decision down to the deeper
            // levels.
            for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
                WriteNode(out, child, depth + 1, elementsOnly);
            if (elementsOnly)
                out += QString(depth, u' ');
            out += QLatin1String("</") + element.tagName() + u'>';
        }
        if (indent)
            out += u'\n';
    } else if (node.isCDATASection() || node.isText()) {
        // A CDATA section comes out as escaped text: the content stays the same, the section
        // itself does not.
        OxAppendXmlEscaped(out, node.toCharacterData().data(), false);
    } else if (node.isComment()) {
        // Node kinds without a branch here, such as processing instructions, are left out.
        out += QLatin1String("<!--") + node.toComment().data() + QLatin1String("-->");
    }
}

} // namespace

// Replaces the whole order of a tag, a built-in one included; nothing is merged. It takes effect
// for elements written afterwards.
void OxRegisterXMLAttributeOrder(const QString& tagName, const QStringList& names)
{
    TAttributeOrders& orders = AttributeOrders();
    const std::lock_guard lock(orders.Lock);
    orders.ByTag.insert(tagName, names);
}

// A document gets the declaration line, any other node is written without it. The line says UTF-8
// to match the conversion at the end.
QByteArray OxXMLToText(const QDomNode& node)
{
    QString out;
    if (node.isDocument()) {
        out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
            // Other top-level nodes are passed over, among them a declaration the document brought
            // along, which would otherwise appear twice.
            if (child.isElement() || child.isComment()) {
                WriteNode(out, child, 0, true);
                // An element already ends its line in WriteNode, a comment does not.
                if (!out.endsWith(u'\n'))
                    out += u'\n';
            }
        }
    } else {
        WriteNode(out, node, 0, true);
    }
    return out.toUtf8();
}
