#pragma once

#include "OxUCvRelationship.h"

// What a trash relationship remembers of the relationship it replaced, so
// that restoring can re-create it. Asked for with
// std::dynamic_pointer_cast<IOxCvTrashRelationship> on a relationship; the
// object behind it is the relationship itself. Getters load the trash values
// when they are not loaded.
class IOxCvTrashRelationship {
public:
    virtual ~IOxCvTrashRelationship() = default;

    // The from-item of the deleted relationship: where the item was held.
    virtual TOxRQId GetOriginalParentRQId() = 0;
    virtual void SetOriginalParentRQId(const TOxRQId& id) = 0;
    // The RQId of the deleted relationship itself.
    virtual TOxRQId GetOriginalRelshipRQId() = 0;
    virtual void SetOriginalRelshipRQId(const TOxRQId& id) = 0;
    // The nature of the deleted relationship (0 holding, 1 embedding, 2 reference).
    virtual quint8 GetOriginalContainingRelshipNature() = 0;
    virtual void SetOriginalContainingRelshipNature(quint8 nature) = 0;
};

// The relationship that holds a deleted item under "Deleted Items"
// (relationship type 2). It is always a holding link. Its trash values are
// neither written to nor read from item XML.
class TOxCvTrashRelationship : public TOxCvRelationship, public IOxCvTrashRelationship {
public:
    TOxCvTrashRelationship(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    static std::shared_ptr<TOxCvTrashRelationship> Create(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    std::shared_ptr<TOxCvRelationship> CreateInstance(
        TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) const override;

    TOxRQId GetOriginalParentRQId() override;
    void SetOriginalParentRQId(const TOxRQId& id) override;
    TOxRQId GetOriginalRelshipRQId() override;
    void SetOriginalRelshipRQId(const TOxRQId& id) override;
    quint8 GetOriginalContainingRelshipNature() override;
    void SetOriginalContainingRelshipNature(quint8 nature) override;

    quint8 GetRelationshipType() const override;
    // 0 without loading.
    quint8 GetRelationshipNature() override;
    // Does nothing: the nature cannot change.
    void SetRelationshipNature(quint8 nature) override;

    // Both the relationship values and the trash values.
    bool IsLoaded() const override;
    void SetLoaded(bool loaded) override;
    bool IsModified() const override;

    // Raises code 6 "Error loading trash relationship from repository: Not
    // found. Id=\"<id>\"" when the trash row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    bool Delete(const TOxCvRelshipDeleteEvent& event) override;
    // Raises code 5 "Error copying Trash Relationship. Source is not correct
    // type." for a source that is no trash relationship.
    void CopyFields(IOxCvRelationship& source, const QString& newId) override;

private:
    void LoadTrashIfNeeded();
    void TrashChanged();

    TOxRQId FOriginalParentRQId;
    TOxRQId FOriginalRelshipRQId;
    quint8 FOriginalContainingRelshipNature = OxNatureHolding;
    bool FTrashLoaded = false;
    bool FTrashModified = false;
};

// Registers the trash relationship for relationship type 2.
void RegisterCvTrashRelationshipClass();
