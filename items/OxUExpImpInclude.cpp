#include "OxUExpImpInclude.h"

#include "OxUToolsDate.h"

#include <QDomDocument>

#include <cmath>

namespace {

void MakeSortedCaseInsensitive(TOxStringList& list)
{
    list.SetCaseSensitive(false);
    list.Duplicates = dupIgnore;
    list.SetSorted(true);
}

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

bool TOxExpImpControlObject::Progress(const QString& caption)
{
    if (OnProgress)
        OnProgress(caption, *this);
    return !Abort;
}

TOxExportControlObject::TOxExportControlObject()
{
    Exported.Sorted = true;
    Exported.Duplicates = dupIgnore;
    Exported.SortCompare = CompareRQIdEntries;
}

TOxExportControlObject::~TOxExportControlObject() = default;

bool TOxExportControlObject::IsExported(const TOxRQId& itemRQId) const
{
    int index = 0;
    return Exported.Find(&itemRQId, index);
}

TOxImpFileInfoList::TOxImpFileInfoList()
    : TOxObjectList<TOxImpFileInfo>(true)
{
}

TOxImpFileInfoList::~TOxImpFileInfoList()
{
    Clear();
}

TOxImpEntityRQIdInfo::~TOxImpEntityRQIdInfo() = default;

TOxImpItemRQIdInfo::TOxImpItemRQIdInfo() = default;

TOxImpItemRQIdInfo::~TOxImpItemRQIdInfo() = default;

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

TOxImpEntityRQIdInfo* TOxImpEntityRQIdList::FindInfo(const TOxRQId& fileRQId) const
{
    int index = 0;
    return Find(fileRQId, index) ? GetItem(index) : nullptr;
}

TOxRQId TOxImpEntityRQIdList::GetNewRQId(const TOxRQId& fileRQId) const
{
    const TOxImpEntityRQIdInfo* info = FindInfo(fileRQId);
    return info != nullptr ? info->NewRQId : NullRQId;
}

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
    TOxImpEntityRQIdInfo* info = NewInfo();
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

TOxImpItemRQIdInfo* TOxImpItemRQIdList::GetItemInfo(int index) const
{
    return static_cast<TOxImpItemRQIdInfo*>(GetItem(index));
}

TOxImpItemRQIdInfo* TOxImpItemRQIdList::FindItemInfo(const TOxRQId& fileRQId) const
{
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

QString TOxImportControlObject::GetCaptionPathText() const
{
    return CaptionPath.GetDelimitedText(QStringLiteral("/"));
}

TOxRQId GetRQIdFromXMLNode(const QDomElement& element)
{
    TOxRQId id;
    id.ReposId = element.attribute(QStringLiteral("reposId"));
    const QString entityIdName = QStringLiteral("entityId");
    id.EntityId = element.hasAttribute(entityIdName) ? element.attribute(entityIdName)
                                                     : element.attribute(QStringLiteral("id"));
    return id;
}

QString OxXMLLocalName(const QDomNode& node)
{
    const QString localName = node.localName();
    if (!localName.isEmpty())
        return localName;
    const QString name = node.nodeName();
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

QDomElement OxFindChildElement(const QDomNode& parent, const QString& name)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (OxXMLLocalName(child).compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return {};
}

QDomElement OxAddChildElement(QDomElement& parent, const QString& name)
{
    QDomElement child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
    return child;
}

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

void TOxXMLAttributeReader::Note(const QString& name)
{
    if (!FProblems.contains(name))
        FProblems.append(name);
}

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

QString TOxXMLAttributeReader::ReadString(const QString& name, const QString& defaultValue, bool required)
{
    QString text;
    return Text(name, required, text) ? text : defaultValue;
}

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
    if (!converted || !std::isfinite(value)) {
        Note(name);
        return defaultValue;
    }
    return value;
}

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

bool TOxXMLAttributeReader::ReportProblems()
{
    if (FProblems.size() > FReported && FImportCtl != nullptr)
        FImportCtl->ReportError(
            OxExpImpErrorUnreadable, nullptr, FElement, FProblems.mid(FReported).join(QStringLiteral(", ")));
    FReported = int(FProblems.size());
    return FProblems.isEmpty();
}
