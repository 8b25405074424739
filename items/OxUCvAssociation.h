#pragma once

#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"

class IOxCvItem;

// Strength ratings of an association (the labels of the dialogs' choice).
constexpr qint32 OxAssnStrengthNotRated = 0;
constexpr qint32 OxAssnStrengthVeryStrong = 5;

// Directions: arrows at the ends of the line.
constexpr quint8 OxAssnDirectionNone = 0;
constexpr quint8 OxAssnDirectionToItem = 1;
constexpr quint8 OxAssnDirectionFromItem = 2;
constexpr quint8 OxAssnDirectionBoth = 3;

// A user-made link between two items anywhere in the repositories, with a
// strength, a direction, a line style and a description. Asked for with
// std::dynamic_pointer_cast<IOxCvAssociation> on a relationship. Getters load
// the association values when they are not loaded.
class IOxCvAssociation {
public:
    virtual ~IOxCvAssociation() = default;

    virtual qint32 GetStrength() = 0;
    virtual void SetStrength(qint32 value) = 0;
    virtual quint8 GetDirection() = 0;
    virtual void SetDirection(quint8 value) = 0;
    // No command sets it; it is stored, copied, streamed and exported as found.
    virtual quint8 GetLineType() = 0;
    virtual void SetLineType(quint8 value) = 0;
    virtual QString GetDescription() = 0;
    virtual void SetDescription(const QString& value) = 0;
};

// An association is a relationship of type 1 and always of nature reference.
class TOxCvAssociation : public TOxCvRelationship, public IOxCvAssociation {
public:
    // Direction 3 (both ends), nature reference.
    TOxCvAssociation(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    static std::shared_ptr<TOxCvAssociation> Create(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    std::shared_ptr<TOxCvRelationship> CreateInstance(
        TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) const override;

    qint32 GetStrength() override;
    void SetStrength(qint32 value) override;
    quint8 GetDirection() override;
    void SetDirection(quint8 value) override;
    quint8 GetLineType() override;
    void SetLineType(quint8 value) override;
    QString GetDescription() override;
    void SetDescription(const QString& value) override;

    quint8 GetRelationshipType() const override;
    // Raises code 2 "GetRelationshipNature: Association relationship nature
    // has unexpected value (<n>)" when a stored nature is not reference.
    quint8 GetRelationshipNature() override;
    // Raises code 5 "SetRelationshipNature: Invalid value (<n>)" for any
    // nature but reference.
    void SetRelationshipNature(quint8 nature) override;

    bool IsLoaded() const override;
    void SetLoaded(bool loaded) override;
    bool IsModified() const override;

    // Raises code 6 "Error loading association from repository: Not found.
    // Id=\"<id>\"" when the association row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    bool Delete(const TOxCvRelshipDeleteEvent& event) override;
    QString GetXMLTagName() const override;
    // "Derived"/"Association" with only the values that are not 0 or empty.
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override;
    // An absent attribute reads as 0 (empty for the description).
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Raises code 5 "Error copying association. Source is not an association".
    void CopyFields(IOxCvRelationship& source, const QString& newId) override;

private:
    void LoadAssociationIfNeeded();
    template <class T> void SetAssociationValue(T& field, const T& value);

    qint32 FStrength = OxAssnStrengthNotRated;
    quint8 FDirection = OxAssnDirectionBoth;
    quint8 FLineType = 0;
    QString FDescription;
    bool FAssociationLoaded = false;
    bool FAssociationModified = false;
};

// The associations leading from (outgoing) or to an item: its reference
// relationships that are associations; plain references are passed over.
class TOxCvAssociationIterator : public IOxInterfaceIterator<IOxCvRelationship> {
public:
    TOxCvAssociationIterator(IOxCvItem& item, bool outgoing);

    void First() override;
    void Next() override;
    std::shared_ptr<IOxCvRelationship> GetCurrent() const override;
    bool IsDone() const override;

private:
    void SkipPlainReferences();

    std::shared_ptr<IOxInterfaceIterator<IOxCvRelationship>> FInner;
};

// Registers the association for relationship type 1.
void RegisterCvAssociationClass();
