#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxObjectList.h"
#include "OxStringList.h"

#include <QDomElement>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvExtension;
class TOxExpImpControlObject;
class TOxExportControlObject;
class TOxImportControlObject;

// Option flags of both control objects (Flags), one bit per check box of the
// export and import wizards. Bit 0 means "compress" on export and
// "overwrite existing items and associations" on import.
constexpr qint32 OxExpImpFlagCompress = 0x1;
constexpr qint32 OxExpImpFlagOverwrite = 0x1;
constexpr qint32 OxExpImpFlagAssociations = 0x2;
constexpr qint32 OxExpImpFlagRatings = 0x4;
constexpr qint32 OxExpImpFlagViewingDurations = 0x8;
constexpr qint32 OxExpImpFlagKeywordIndex = 0x10;
constexpr qint32 OxExpImpFlagWebHighlights = 0x20;
constexpr qint32 OxExpImpFlagRepositoriesAsFolders = 0x40;
constexpr qint32 OxExpImpFlagLocalFileContent = 0x80;
constexpr qint32 OxExpImpFlagCustomAttributes = 0x100;

// Kinds of problem reported through OnError by the item model.
// An element (or an attribute of it) is not readable.
constexpr qint32 OxExpImpErrorUnreadable = 3;
// A "Content" (or "LocalFileContent") element is not encoded as "base64".
constexpr qint32 OxExpImpErrorContentEncoding = 5;
// A content file could not be written or decoded.
constexpr qint32 OxExpImpErrorContentFile = 7;
// An "Extension" element has no (readable) "extnType".
constexpr qint32 OxExpImpErrorNoExtnType = 9;
// A local file may not be put back at its former folder.
constexpr qint32 OxExpImpErrorRefusedFolder = 13;
// An item at the other end of a relationship was not found (on import: not
// mapped by the import).
constexpr qint32 OxExpImpErrorItemNotFound = 21;
// An item was left out (the filter refused it, or nobody can take it).
constexpr qint32 OxExpImpErrorItemLeftOut = 22;

// Answers of OnError.
constexpr qint32 OxExpImpAnswerGoOn = 1;
constexpr qint32 OxExpImpAnswerStop = 2;

// Called with each relationship's caption before its child is exported; the
// handler sets Abort to stop the run.
using TOxExpImpProgressEvent = std::function<void(const QString& caption, TOxExpImpControlObject& control)>;
// Kept for the wizards: a new section of their progress display.
using TOxExpImpBeginSectionEvent
    = std::function<void(const QString& caption, qint32 length, TOxExpImpControlObject& control)>;
// A problem of the run: its kind (OxExpImpError...), the exception or null,
// the element concerned (may be null), a text (a caption, a path, an RQId
// text or the names of unreadable attributes) and a number (0 from the item
// model). Answers OxExpImpAnswerGoOn or OxExpImpAnswerStop.
using TOxExpImpErrorEvent = std::function<qint32(qint32 kind, const std::exception* error, const QDomNode& node,
    const QString& text, qint32 value, TOxExpImpControlObject& control)>;
// Asked for each child item before it is exported (flag 1); false leaves it out.
using TOxExpImpFilterItemEvent = std::function<bool(const std::shared_ptr<IOxCvItem>& item, qint32 flag)>;
// Asked before an extension of type 0 (or 5) is written; false stops the item's extensions.
using TOxExportExtnEvent
    = std::function<bool(const std::shared_ptr<IOxCvExtension>& extension, TOxExportControlObject& control)>;
// Told when the content of a repository item is exported (recursive export).
using TOxExportRepositoryItemEvent
    = std::function<void(const std::shared_ptr<IOxCvItem>& item, TOxExportControlObject& control)>;
// Told when an item element refers to a custom-attribute set type (its RQId in the file).
using TOxImportNeedSetTypeEvent = std::function<void(const TOxRQId& setTypeRQId, TOxImportControlObject& control)>;
// Asked to import an embedding relationship recorded for an item (the
// relationship's RQId in the file) below the new item; false stops.
using TOxImportLinkEmbeddedEvent = std::function<bool(
    const std::shared_ptr<IOxCvItem>& item, const TOxRQId& relshipRQId, TOxImportControlObject& control)>;

// The options, events and bookkeeping of one export or import run. The
// wizard creates it, sets Flags and the events, hands it to every WriteXML or
// ReadXML call, reads its lists afterwards and frees it.
class TOxExpImpControlObject {
public:
    TOxExpImpControlObject();
    virtual ~TOxExpImpControlObject();

    TOxExpImpControlObject(const TOxExpImpControlObject&) = delete;
    TOxExpImpControlObject& operator=(const TOxExpImpControlObject&) = delete;

    bool HasFlag(qint32 flag) const { return (Flags & flag) != 0; }

    // Calls OnError when it is assigned; an answer "stop" sets Abort. Answers
    // the handler's answer, "go on" without a handler.
    qint32 ReportError(qint32 kind, const std::exception* error, const QDomNode& node, const QString& text = {});
    // Calls OnProgress when it is assigned; answers whether the run goes on
    // (Abort is clear).
    bool Progress(const QString& caption);

    // Set by the caller (the wizard's cancel); the exporting loops test it.
    bool Abort = false;
    qint32 Flags = 0;
    // Kept by the caller: the last error code its handler saw.
    qint32 LastErrorCode = 0;
    // The URLs of the file items written or read; sorted, case-insensitive,
    // duplicates ignored.
    TOxStringList Urls;

    TOxExpImpProgressEvent OnProgress;
    TOxExpImpBeginSectionEvent OnBeginSection;
    TOxExpImpErrorEvent OnError;
    TOxExpImpFilterItemEvent OnFilterItem;
};

class TOxExportControlObject : public TOxExpImpControlObject {
public:
    TOxExportControlObject();
    ~TOxExportControlObject() override;

    bool IsExported(const TOxRQId& itemRQId) const;

    // The RQIds of the items whose elements have been written in this run;
    // sorted by CompareRQId, duplicates ignored.
    TOxRQIdList Exported;
    // Receive the "Relationship" elements of holding and embedding relationships.
    QDomElement HoldingElement;
    QDomElement EmbeddingElement;
    // Kept by the caller.
    QDomElement ReferenceElement;
    // Receives the "CvItem" elements.
    QDomElement ItemsElement;

    TOxExportExtnEvent OnExportSetTypeExtn;
    TOxExportExtnEvent OnExportKeywordExtn;
    TOxExportRepositoryItemEvent OnExportRepositoryItem;
};

// A keyword extension found in an item element, resolved by the importer
// after the keyword index is imported.
struct TOxImpKeywordExtnRec {
    // Entity id of the importing item.
    QString ItemId;
    // The "reposId" of the extension element.
    QString ReposId;
    // The keyword id in the file.
    qint32 KwdId = 0;
};

// One content file written during an import.
class TOxImpFileInfo {
public:
    virtual ~TOxImpFileInfo() = default;

    // The caption path (or a file item's address) the file was written for.
    QString OriginalPath;
    // Where the file belongs: at first a copy of OriginalPath (or the former
    // local path of a file item), for the importer to change.
    QString ExpectedLocation;
    // The unique name of the file written in the import's content folder.
    QString FileName;
    TOxRQId ItemRQId;
    quint8 ItemType = 0;
    // A file item's local file (placed on disk), not content the item keeps.
    bool LocalFile = false;
};
extern template class TOxCustomPointerList<TOxImpFileInfo>;
extern template class TOxObjectList<TOxImpFileInfo>;

class TOxImpFileInfoList : public TOxObjectList<TOxImpFileInfo> {
public:
    TOxImpFileInfoList();
    ~TOxImpFileInfoList() override;
};

// One entity of the file: its RQId in the file, the RQId it received on
// import (null until set) and its element.
class TOxImpEntityRQIdInfo {
public:
    virtual ~TOxImpEntityRQIdInfo();

    TOxRQId FileRQId;
    TOxRQId NewRQId;
    QDomElement XMLNode;
};

// An item of the file with the relationship ids the importer records for it.
class TOxImpItemRQIdInfo : public TOxImpEntityRQIdInfo {
public:
    TOxImpItemRQIdInfo();
    ~TOxImpItemRQIdInfo() override;

    bool HasChildren() const { return ChildRelshipIds.GetCount() > 0; }

    TOxStringList ChildRelshipIds;
    TOxStringList ParentRelshipIds;
    // The embedding relationships leading from the item, in file order.
    TOxStringList EmbeddingRelshipIds;
};

// The importer's map of one kind of entity, owning its entries, sorted by
// file RQId (CompareRQId) and searched by binary search.
class TOxImpEntityRQIdList : public TOxObjectList<TOxImpEntityRQIdInfo> {
    using Base = TOxObjectList<TOxImpEntityRQIdInfo>;

public:
    TOxImpEntityRQIdList();
    ~TOxImpEntityRQIdList() override;

    using Base::Find;
    bool Find(const TOxRQId& fileRQId, int& index) const;
    // The entry of the file RQId; null when it is not listed.
    TOxImpEntityRQIdInfo* FindInfo(const TOxRQId& fileRQId) const;
    // The recorded new RQId; the null RQId when the entity is not listed.
    TOxRQId GetNewRQId(const TOxRQId& fileRQId) const;
    // Record, adding an entry when missing.
    void SetNewRQId(const TOxRQId& fileRQId, const TOxRQId& newRQId);
    void SetXMLNode(const TOxRQId& fileRQId, const QDomElement& element);
    // The entry of the file RQId, added when missing.
    TOxImpEntityRQIdInfo* Ensure(const TOxRQId& fileRQId);

protected:
    // A new, empty entry of the class this list holds.
    virtual TOxImpEntityRQIdInfo* NewInfo() const;
};

class TOxImpItemRQIdList : public TOxImpEntityRQIdList {
public:
    TOxImpItemRQIdList() = default;
    ~TOxImpItemRQIdList() override;

    TOxImpItemRQIdInfo* GetItemInfo(int index) const;
    // Null when the item is not listed.
    TOxImpItemRQIdInfo* FindItemInfo(const TOxRQId& fileRQId) const;

protected:
    TOxImpEntityRQIdInfo* NewInfo() const override;
};

class TOxStream;

inline constexpr qint64 OxUndeclaredContentRatio = 64;
inline constexpr qint64 OxUndeclaredContentFloor = qint64(64) * 1024 * 1024;

class TOxImportControlObject : public TOxExpImpControlObject {
public:
    TOxImportControlObject();
    ~TOxImportControlObject() override;

    // The repository id under which the file refers to the repository its
    // items came from.
    QString SourceReposId() const { return SourceRQId.ReposId; }
    // The caption path joined with "/".
    QString GetCaptionPathText() const;

    // Filled by the importer (sorted, case-insensitive): a local file put back
    // at its former path is refused when its folder is one of
    // ForbiddenFolders or lies in (contains) one of ForbiddenFolderTrees.
    TOxStringList ForbiddenFolders;
    TOxStringList ForbiddenFolderTrees;
    // The content files written during the import.
    TOxImpFileInfoList Files;
    // Set by the importer: the folder below which local files are placed by
    // their caption path when PutBackLocalFiles is clear.
    QString LocalFileFolder;
    // Set by the importer: the folder ("ImportedFiles") that receives the
    // content files written during the import.
    QString ContentFolder;
    // Put local files back at their former paths.
    bool PutBackLocalFiles = false;
    // The bytes this import may still unpack into its content files, all
    // files together; below 0 until first needed, then set from the free
    // space of ContentFolder (no bound where that cannot be known: only the
    // item's limit holds then).
    qint64 ContentBudget = -1;
    // Decodes an element's base64 text (packed when compressed) into target
    // within ContentBudget, which it then lowers; packed text unpacks to at
    // most itemLimit bytes.
    // Raises Exception with a message naming the folder when the budget is
    // spent, and when the text cannot be decoded.
    // A declared size (-1: none) above the item's limit or the space left is
    // refused before anything is written, and the content may not grow past
    // it; packed content without one may unpack to at most
    // OxUndeclaredContentRatio times its text (at least the floor), so that a
    // small file cannot write gigabytes.
    void DecodeContent(
        const QString& text, bool compressed, TOxStream& target, qint64 itemLimit, qint64 declaredSize = -1);
    // The local-file targets granted so far in this import: no two files are
    // given one path, since nothing is written there until the import ends.
    QSet<QString> ReservedLocalFiles;
    TOxRQId SourceRQId;

    // The importer's entity lists (not owned; null when the importer has none):
    // the items of the file, its holding and embedding relationships, and the
    // relationships whose new ids the readers record.
    TOxImpItemRQIdList* Items = nullptr;
    TOxImpEntityRQIdList* HoldingRelships = nullptr;
    TOxImpEntityRQIdList* EmbeddingRelships = nullptr;
    TOxImpEntityRQIdList* Relships = nullptr;

    // The captions from the import's top down to the element being read.
    TOxStringList CaptionPath;
    // The RQIds of the imported tasks and alarms.
    TOxRQIdList TaskAndAlarmRQIds;
    // The RQIds of existing extensions to delete after the import (keyword
    // extensions replaced under "overwrite").
    TOxRQIdList ObsoleteExtnRQIds;
    // Keyword extensions found in item elements (owned).
    TOxObjectList<TOxImpKeywordExtnRec> KeywordRefs;
    // Set by the importer from its own state; the item model does not read it.
    bool Discussions = false;
    // The importing user's identity, which discussion server items take on import.
    QString FullName;
    QString Organization;
    QString EmailAddr;
    QString ReplyAddr;

    TOxImportNeedSetTypeEvent OnNeedSetType;
    TOxImportLinkEmbeddedEvent OnLinkEmbedded;
};

// The RQId of an element: "reposId", and "entityId" or else "id"; a missing
// attribute gives an empty part.
TOxRQId GetRQIdFromXMLNode(const QDomElement& element);

// ---- XML helpers of the item classes ----

// The name of an element without a namespace prefix.
QString OxXMLLocalName(const QDomNode& node);
// The first child element whose local name equals the name without regard to
// case; a null element when there is none.
QDomElement OxFindChildElement(const QDomNode& parent, const QString& name);
// Appends a new child element of that name and answers it.
QDomElement OxAddChildElement(QDomElement& parent, const QString& name);
// Appends "Derived" to the element and the class's element to "Derived";
// answers the class's element (the out element of a class level).
QDomElement OxAddDerivedElement(QDomElement& element, const QString& tagName);
// The class's element below the element's "Derived"; null when either is missing.
QDomElement OxFindDerivedElement(const QDomElement& element, const QString& tagName);
// As OxFindDerivedElement; a missing one is reported through the import
// control (kind 3, with the element), so that the class reads its defaults
// and the import goes on.
QDomElement OxReadDerivedElement(const QDomElement& element, const QString& tagName, TOxImportControlObject* importCtl);

// The XML text forms: booleans "True" and "False", date-times
// "yyyy-mm-dd hh:nn:ss".
// The order in which a class writes the attributes of its element; the item
// model's own elements are known, other classes register theirs at start-up.
void OxRegisterXMLAttributeOrder(const QString& tagName, const QStringList& names);
// An item XML document or element as UTF-8 text, each element's attributes
// in the order their class writes them (any others after them, by name) and
// each child element on a line of its own, indented by one blank a level.
// The DOM keeps attributes unordered: without this an export would differ
// from run to run.
QByteArray OxXMLToText(const QDomNode& node);

QString OxXMLBoolText(bool value);
QString OxXMLDateTimeText(TOxDateTime value);
bool OxTryXMLTextToBool(const QString& text, bool& value);

// Reads the attributes of one element of an import. A missing attribute
// gives its default. A required attribute that is missing, or a value that
// does not convert, gives the default too and is noted; ReportProblems
// reports the notes once (kind 3, with the element) so that the import goes
// on. A null element (its absence was reported when it was looked up) gives
// every default without a note.
//
//   TOxXMLAttributeReader reader(classElement, importCtl);
//   FUrl = reader.ReadString("url");
//   FFlags = reader.ReadInteger("fileItemFlags");
//   reader.ReportProblems();
class TOxXMLAttributeReader {
public:
    TOxXMLAttributeReader(const QDomElement& element, TOxImportControlObject* importCtl);

    bool Has(const QString& name) const;
    QString ReadString(const QString& name, const QString& defaultValue = {}, bool required = false);
    qint32 ReadInteger(const QString& name, qint32 defaultValue = 0, bool required = false);
    qint64 ReadInt64(const QString& name, qint64 defaultValue = 0, bool required = false);
    double ReadFloat(const QString& name, double defaultValue = 0, bool required = false);
    // "True"/"False" in any case, or a number (0 is false).
    bool ReadBoolean(const QString& name, bool defaultValue = false, bool required = false);
    // "yyyy-mm-dd hh:nn:ss".
    TOxDateTime ReadDateTime(const QString& name, TOxDateTime defaultValue = {}, bool required = false);

    bool HasProblems() const { return !FProblems.isEmpty(); }
    // The names of the attributes that were missing or unreadable.
    QStringList Problems() const { return FProblems; }
    // Reports the problems noted so far (once) and answers whether there were none.
    bool ReportProblems();

private:
    // The attribute's text; false when it is absent (noted when required).
    bool Text(const QString& name, bool required, QString& text);
    void Note(const QString& name);

    QDomElement FElement;
    TOxImportControlObject* FImportCtl;
    QStringList FProblems;
    int FReported = 0;
};
