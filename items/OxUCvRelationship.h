#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxInterfaceList.h"

#include <QDomElement>
#include <QString>

#include <functional>
#include <memory>

class TOxStream;
struct TOxStoredRepositoryAccess;
class TOxInfoSvcs;
class TOxAllRepositoriesContext;
class TOxExportControlObject;
class TOxImportControlObject;
struct TOxCvRelshipRec;
class IOxCvRelationship;
class IOxCvRelshipPathList;

// Natures of a relationship, and the bit masks (bit n for nature n) that
// iterators and caption checks take. An empty mask selects every nature.
constexpr quint8 OxNatureHolding = 0;
constexpr quint8 OxNatureEmbedding = 1;
constexpr quint8 OxNatureReference = 2;
constexpr quint8 OxNaturesHolding = 1;
constexpr quint8 OxNaturesEmbedding = 2;
constexpr quint8 OxNaturesReference = 4;
constexpr quint8 OxNaturesAll = 7;

// Directions seen from an item: bit 0 the relationships leading to it (its
// parents), bit 1 those leading from it (its children).
constexpr quint8 OxDirectionsToItem = 1;
constexpr quint8 OxDirectionsFromItem = 2;
constexpr quint8 OxDirectionsBoth = 3;

// Relationship type codes; each class answers its own.
constexpr quint8 OxRelshipTypePlain = 0;
constexpr quint8 OxRelshipTypeAssociation = 1;
constexpr quint8 OxRelshipTypeTrash = 2;

// Asked before a relationship is deleted at once: sender, always 0, proceed
// (starts true; clearing it refuses), the caption, two integers that are 0.
using TOxCvRelshipDeleteEvent
    = std::function<void(IOxCvRelationship* sender, int, bool& proceed, const QString& caption, int, int)>;

// A path of relationships: from a top-level holding relationship down to the
// relationship the paths were built for.
using TOxCvRelshipPath = IOxInterfaceList<IOxCvRelationship>;

// A link from a from-item to a to-item with a caption, a nature, a sequence
// number and a hidden flag. Getters of stored values load the object first
// when it is not loaded; GetId, GetRQId and GetLoaded never load.
class IOxCvRelationship {
public:
    virtual ~IOxCvRelationship() = default;

    virtual TOxAllRepositoriesContext* GetAllReposContext() const = 0;
    virtual TOxInfoSvcs* GetInfoSvcs() const = 0;
    // Empty without information services.
    virtual QString GetRepositoryId() const = 0;
    // The context's session for this repository; raises code 2 without
    // information services or context.
    virtual qint32 GetSessionId() const = 0;

    virtual QString GetId() const = 0;
    virtual void SetId(const QString& id) = 0;
    virtual TOxRQId GetRQId() const = 0;
    virtual QString GetCaption() = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual TOxRQId GetFromItemRQId() = 0;
    virtual void SetFromItemRQId(const TOxRQId& id) = 0;
    virtual TOxRQId GetToItemRQId() = 0;
    virtual void SetToItemRQId(const TOxRQId& id) = 0;
    virtual quint8 GetRelationshipType() const = 0;
    virtual quint8 GetRelationshipNature() = 0;
    virtual void SetRelationshipNature(quint8 nature) = 0;
    virtual qint32 GetSeqNr() = 0;
    virtual void SetSeqNr(qint32 seqNr) = 0;
    virtual TOxDateTime GetCreatedTimestamp() = 0;
    virtual void SetCreatedTimestamp(TOxDateTime value) = 0;
    virtual TOxDateTime GetLastModified() = 0;
    virtual void SetLastModified(TOxDateTime value) = 0;
    virtual bool GetHidden() = 0;
    virtual void SetHidden(bool hidden) = 0;

    // The loaded flag of this object alone; IsLoaded also asks derived levels.
    virtual bool GetLoaded() const = 0;
    virtual bool IsLoaded() const = 0;
    virtual void SetLoaded(bool loaded) = 0;
    virtual bool IsModified() const = 0;

    // Code 6 when the repository has no such relationship.
    virtual void Load(bool force) = 0;
    virtual void AssignFromRec(const TOxCvRelshipRec& record) = 0;
    // The tagged-value stream form; the stream is left just behind the
    // relationship's values, so that further objects may follow.
    virtual void ReadFromStream(TOxStream& stream) = 0;
    virtual void ReadAllFromStream(TOxStream& stream) = 0;
    virtual void WriteToStream(TOxStream& stream) = 0;
    virtual void WriteAllToStream(TOxStream& stream) = 0;
    virtual void Store(bool force) = 0;
    // Queues a pending update of this relationship: 0 new, 1 caption changed,
    // 2 modified, 3 erase. Nothing without information services.
    virtual void NotifyChanged(quint8 changeKind, bool force) = 0;
    virtual void Erase() = 0;
    // Deletes the record at once; false when the event refused.
    virtual bool Delete(const TOxCvRelshipDeleteEvent& event) = 0;

    virtual QString GetXMLTagName() const = 0;
    // Sets the attributes and child elements of the relationship's element,
    // which the caller has made; answers that element in outElement.
    virtual bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) = 0;
    // Reads the element back, translating both ends through the import's
    // item list. An end the import did not map (or a missing end element)
    // refuses the relationship: it is reported (kind 21 or 3) and nothing is
    // changed or queued; answers false.
    virtual bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) = 0;

    // A new object of the same class with this one's context and information
    // services, copied from this one and queued as modified.
    virtual std::shared_ptr<IOxCvRelationship> Clone(const QString& newId) = 0;
    virtual void CopyFields(IOxCvRelationship& source, const QString& newId) = 0;
    virtual void CopyContent(IOxCvRelationship& source) = 0;
    virtual void CopyFrom(IOxCvRelationship& source, const QString& newId) = 0;

    // Clears the list and fills it with every chain of holding relationships
    // from a top-level one down to this one.
    virtual void GetRelshipPaths(IOxCvRelshipPathList& list) = 0;
    // The same, keeping only the paths in which some relationship starts at
    // the item with this entity id.
    virtual void GetRelshipPathsFromItem(IOxCvRelshipPathList& list, const QString& itemId) = 0;
    // Adds this relationship and, depth first, every holding relationship
    // below its to-item. Along two routes an entry is added twice; a cycle
    // is cut where it closes.
    virtual void AddSubtreeRQIds(TOxRQIdList& list) = 0;
    virtual void AddSubtreeRelships(IOxInterfaceList<IOxCvRelationship>& list) = 0;
};

// The class of plain relationships and the base of associations and trash
// relationships. Always held by std::shared_ptr (it hands itself to the
// information services' queue and to path lists).
class TOxCvRelationship : public IOxCvRelationship, public std::enable_shared_from_this<TOxCvRelationship> {
public:
    TOxCvRelationship(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    ~TOxCvRelationship() override;

    TOxCvRelationship(const TOxCvRelationship&) = delete;
    TOxCvRelationship& operator=(const TOxCvRelationship&) = delete;

    static std::shared_ptr<TOxCvRelationship> Create(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    // The virtual constructor: an empty object of this object's class.
    virtual std::shared_ptr<TOxCvRelationship> CreateInstance(
        TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) const;

    TOxAllRepositoriesContext* GetAllReposContext() const override;
    TOxInfoSvcs* GetInfoSvcs() const override;
    QString GetRepositoryId() const override;
    qint32 GetSessionId() const override;

    QString GetId() const override;
    void SetId(const QString& id) override;
    TOxRQId GetRQId() const override;
    QString GetCaption() override;
    void SetCaption(const QString& caption) override;
    TOxRQId GetFromItemRQId() override;
    void SetFromItemRQId(const TOxRQId& id) override;
    TOxRQId GetToItemRQId() override;
    void SetToItemRQId(const TOxRQId& id) override;
    quint8 GetRelationshipType() const override;
    quint8 GetRelationshipNature() override;
    void SetRelationshipNature(quint8 nature) override;
    qint32 GetSeqNr() override;
    void SetSeqNr(qint32 seqNr) override;
    TOxDateTime GetCreatedTimestamp() override;
    void SetCreatedTimestamp(TOxDateTime value) override;
    TOxDateTime GetLastModified() override;
    void SetLastModified(TOxDateTime value) override;
    bool GetHidden() override;
    void SetHidden(bool hidden) override;

    bool GetLoaded() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool loaded) override;
    bool IsModified() const override;

    void Load(bool force) override;
    void AssignFromRec(const TOxCvRelshipRec& record) override;
    void ReadFromStream(TOxStream& stream) override;
    void ReadAllFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void WriteAllToStream(TOxStream& stream) override;
    void Store(bool force) override;
    void NotifyChanged(quint8 changeKind, bool force) override;
    void Erase() override;
    bool Delete(const TOxCvRelshipDeleteEvent& event) override;

    QString GetXMLTagName() const override;
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override;
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

    std::shared_ptr<IOxCvRelationship> Clone(const QString& newId) override;
    void CopyFields(IOxCvRelationship& source, const QString& newId) override;
    void CopyContent(IOxCvRelationship& source) override;
    void CopyFrom(IOxCvRelationship& source, const QString& newId) override;

    void GetRelshipPaths(IOxCvRelshipPathList& list) override;
    void GetRelshipPathsFromItem(IOxCvRelshipPathList& list, const QString& itemId) override;
    void AddSubtreeRQIds(TOxRQIdList& list) override;
    void AddSubtreeRelships(IOxInterfaceList<IOxCvRelationship>& list) override;

    // Fills a relationship just made by an item's collection and reports it
    // once, as new and forced: set field by field, it was queued and cached
    // again for every field.
    void InitNew(const QString& id, TOxDateTime created, const QString& caption, const TOxRQId& from, const TOxRQId& to,
        quint8 nature);

protected:
    // Marks the object changed: stamps LastModified (unless stamp is false),
    // sets modified and reports the change kind.
    void Changed(quint8 changeKind, bool stamp = true);
    void LoadIfNeeded();
    // Tell the relationship change counts which item's children may change.
    void ChangingParent();
    void ChangedParent();
    // The information services, or code 2 "Error: InfoSvcs is unassigned.".
    TOxInfoSvcs& RequireInfoSvcs() const;
    // The shared reference to this object; code 2 when no std::shared_ptr holds it.
    std::shared_ptr<IOxCvRelationship> SelfPtr();
    TOxStoredRepositoryAccess RepositoryAccess();
    // Loads, then sets and reports through Changed when the value differs.
    template <class T> void SetStoredValue(T& field, const T& value, quint8 changeKind, bool stamp = true);

    TOxAllRepositoriesContext* const FContext;
    TOxInfoSvcs* const FInfoSvcs;
    QString FId;
    QString FCaption;
    TOxRQId FFromItemRQId;
    TOxRQId FToItemRQId;
    qint32 FSeqNr = 0;
    TOxDateTime FCreatedTimestamp;
    TOxDateTime FLastModified;
    quint32 FRelationshipFlags = 0;
    bool FLoaded = false;
    bool FModified = false;
    quint8 FNature = OxNatureHolding;
};

// Builds an empty relationship object of a type code. The code registry
// starts with the plain relationship (0); derived classes register theirs.
using TOxCvRelationshipFactory
    = std::function<std::shared_ptr<IOxCvRelationship>(TOxAllRepositoriesContext*, TOxInfoSvcs*)>;
void RegisterCvRelationshipClass(quint8 relationshipType, const TOxCvRelationshipFactory& factory);
// Raises "Error creating relationship, unknown relationship type code (<n>)"
// (code 5) for a code nobody registered.
std::shared_ptr<IOxCvRelationship> CreateCvRelationship(
    quint8 relationshipType, TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

// A list of relationship paths; each entry is a TOxCvRelshipPath.
class IOxCvRelshipPathList : public virtual IOxInterfaceList<TOxCvRelshipPath> {
public:
    virtual std::shared_ptr<TOxCvRelshipPath> GetPath(int index) const = 0;
    virtual void SetPath(int index, const std::shared_ptr<TOxCvRelshipPath>& path) = 0;
};

class TOxCvRelshipPathList : public TOxInterfaceList<TOxCvRelshipPath>, public virtual IOxCvRelshipPathList {
public:
    TOxCvRelshipPathList() = default;

    std::shared_ptr<TOxCvRelshipPath> GetPath(int index) const override;
    void SetPath(int index, const std::shared_ptr<TOxCvRelshipPath>& path) override;
};
