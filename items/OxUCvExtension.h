#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxUObjectPool.h"

#include <QDomElement>
#include <QString>

#include <functional>
#include <memory>

class TOxStream;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;
struct TOxCvExtensionRec;
struct TOxStoredRepositoryAccess;
class TOxExportControlObject;
class TOxImportControlObject;

// Extension type codes; a set of types is a bit mask, bit n for type n.
constexpr quint8 OxExtnTypeCAttribSetType = 0;
constexpr quint8 OxExtnTypeCAttribValue = 1;
constexpr quint8 OxExtnTypeAccessControl = 2;
constexpr quint8 OxExtnTypeLock = 3;
constexpr quint8 OxExtnTypeRecurrence = 4;
constexpr quint8 OxExtnTypeKeyword = 5;

class IOxCvExtension;

// Asked once before an immediate delete; clearing the flag refuses it.
using TOxCvExtnDeleteEvent = std::function<void(IOxCvExtension& sender, bool& doContinue)>;

// Every caller handles extensions through this interface, held by
// std::shared_ptr. Getters noted as loading call Load(false) first when the
// extension is not loaded.
class IOxCvExtension {
public:
    virtual ~IOxCvExtension() = default;

    virtual TOxAllRepositoriesContext* GetAllReposContext() const = 0;
    virtual TOxInfoSvcs* GetInfoSvcs() const = 0;
    // Empty without information services.
    virtual QString GetRepositoryId() = 0;
    virtual qint32 GetSessionId() = 0;
    virtual QString GetId() const = 0;
    virtual void SetId(const QString& id) = 0;
    virtual TOxRQId GetRQId() = 0;
    // Loads.
    virtual QString GetItemId() = 0;
    virtual void SetItemId(const QString& itemId) = 0;
    virtual quint8 GetExtnType() const = 0;
    // Loads.
    virtual TOxDateTime GetCreatedTimestamp() = 0;
    virtual void SetCreatedTimestamp(TOxDateTime value) = 0;
    // Loads.
    virtual TOxDateTime GetLastModified() = 0;
    // Does not stamp again.
    virtual void SetLastModified(TOxDateTime value) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void SetLoaded(bool value) = 0;
    virtual bool IsModified() const = 0;
    // Raises code 6 when the row is missing.
    virtual void Load(bool force) = 0;
    virtual void AssignFromRec(const TOxCvExtensionRec& rec) = 0;
    virtual void ReadFromStream(TOxStream& stream) = 0;
    virtual void ReadAllFromStream(TOxStream& stream) = 0;
    virtual void WriteToStream(TOxStream& stream) = 0;
    virtual void WriteAllToStream(TOxStream& stream) = 0;
    // Writes only when forced or modified; a new extension is stored because
    // its registration as new forces the store.
    virtual void Store(bool force) = 0;
    virtual void NotifyChanged(quint8 changeKind, bool force) = 0;
    // Keeps the source's item id and reports a change (kind 2).
    virtual void CopyFields(IOxCvExtension& source, const QString& newId) = 0;
    virtual std::shared_ptr<IOxCvExtension> Clone(const QString& newId) = 0;
    // Queues the erasure for the next commit.
    virtual void Erase() = 0;
    // Deletes the row at once; false when the event refused.
    virtual bool Delete(const TOxCvExtnDeleteEvent& progress) = 0;
    virtual QString GetXMLTagName() const = 0;
    // The common attributes of an extension element; the out element is the
    // one a subclass goes on with.
    virtual bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) = 0;
    virtual bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) = 0;
};

using IOxCvExtensionPtr = std::shared_ptr<IOxCvExtension>;

// The base of the six extension classes. Objects live in std::shared_ptr:
// they hand themselves to the information services.
class TOxCvExtension : public IOxCvExtension, public std::enable_shared_from_this<TOxCvExtension> {
public:
    TOxCvExtension(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    ~TOxCvExtension() override;
    TOxCvExtension(const TOxCvExtension&) = delete;
    TOxCvExtension& operator=(const TOxCvExtension&) = delete;

    TOxAllRepositoriesContext* GetAllReposContext() const override { return FAllReposContext; }
    TOxInfoSvcs* GetInfoSvcs() const override { return FInfoSvcs; }
    QString GetRepositoryId() override;
    qint32 GetSessionId() override;
    QString GetId() const override { return FId; }
    void SetId(const QString& id) override { FId = id; }
    TOxRQId GetRQId() override;
    QString GetItemId() override;
    void SetItemId(const QString& itemId) override;
    TOxDateTime GetCreatedTimestamp() override;
    void SetCreatedTimestamp(TOxDateTime value) override;
    TOxDateTime GetLastModified() override;
    void SetLastModified(TOxDateTime value) override;
    bool IsLoaded() const override { return FLoaded; }
    void SetLoaded(bool value) override { FLoaded = value; }
    bool IsModified() const override { return FModified; }
    void Load(bool force) override;
    void AssignFromRec(const TOxCvExtensionRec& rec) override;
    void ReadFromStream(TOxStream& stream) override;
    void ReadAllFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void WriteAllToStream(TOxStream& stream) override;
    void Store(bool force) override;
    void NotifyChanged(quint8 changeKind, bool force) override;
    void CopyFields(IOxCvExtension& source, const QString& newId) override;
    std::shared_ptr<IOxCvExtension> Clone(const QString& newId) override;
    void Erase() override;
    bool Delete(const TOxCvExtnDeleteEvent& progress) override;
    QString GetXMLTagName() const override;
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override;
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

protected:
    void LoadIfNeeded();
    // The shared reference to this object; raises code 2 when the object is
    // not held by a std::shared_ptr.
    std::shared_ptr<IOxCvExtension> SelfPtr();
    TOxStoredRepositoryAccess RepositoryAccess();
    // Loads, then sets, stamps LastModified and reports kind 2 when the value differs.
    template <class T> void SetStampedValue(T& field, const T& value);

    TOxAllRepositoriesContext* FAllReposContext;
    TOxInfoSvcs* FInfoSvcs;
    bool FLoaded = false;
    bool FModified = false;
    QString FId;
    QString FItemId;
    TOxDateTime FCreatedTimestamp;
    TOxDateTime FLastModified;
};

// The extension classes by type code, registered like the item classes.
using TOxCvExtnClass = std::function<std::shared_ptr<IOxCvExtension>(TOxAllRepositoriesContext*, TOxInfoSvcs*)>;

void RegisterCvExtnClass(quint8 extnType, TOxCvExtnClass extnClass);
void UnregisterCvExtnClass(quint8 extnType);
bool IsCvExtnClassRegistered(quint8 extnType);
// Raises EOxCvException "CvExtnClassFromExtnType: Unexpected extension type"
// (code 5) for a code without a class.
TOxCvExtnClass CvExtnClassFromExtnType(quint8 extnType);

template <class T> void RegisterCvExtnClass(quint8 extnType)
{
    RegisterCvExtnClass(extnType, [](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) {
        return std::static_pointer_cast<IOxCvExtension>(OxMakePooled<T>(context, infoSvcs));
    });
}
