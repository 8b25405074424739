#pragma once

#include "OxUCvExtension.h"
#include "OxUCvRepository.h"

// A lock on an item (extension type 3): who holds it, through which
// relationship it was taken, the working file of a check-out and a comment.
// Reached from an IOxCvExtension with dynamic_cast. Getters load the lock
// values when they are not loaded. Locks are not written to item XML.
class IOxCvLockExtn {
public:
    virtual ~IOxCvLockExtn() = default;

    virtual QString GetRelshipId() = 0;
    virtual void SetRelshipId(const QString& value) = 0;
    // Empty for a plain lock.
    virtual QString GetContentFilePath() = 0;
    virtual void SetContentFilePath(const QString& value) = 0;
    virtual QString GetUserId() = 0;
    virtual void SetUserId(const QString& value) = 0;
    virtual QString GetUserName() = 0;
    virtual void SetUserName(const QString& value) = 0;
    virtual QString GetComment() = 0;
    virtual void SetComment(const QString& value) = 0;
};

class TOxCvLockExtn : public TOxCvExtension, public IOxCvLockExtn {
public:
    static constexpr quint8 ExtnTypeCode = OxExtnTypeLock;

    TOxCvLockExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetExtnType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading Lock Extension \"<id>\": Not found." when
    // the lock row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    // Raises code 5 "Error copying Lock Extension. Source is invalid.".
    void CopyFields(IOxCvExtension& source, const QString& newId) override;

    QString GetRelshipId() override;
    void SetRelshipId(const QString& value) override;
    QString GetContentFilePath() override;
    void SetContentFilePath(const QString& value) override;
    QString GetUserId() override;
    void SetUserId(const QString& value) override;
    QString GetUserName() override;
    void SetUserName(const QString& value) override;
    QString GetComment() override;
    void SetComment(const QString& value) override;

private:
    void LoadLockIfNeeded();
    void SetLockValue(QString& field, const QString& value);

    TOxLockExtnRec FLock;
    bool FLockLoaded = false;
    bool FLockModified = false;
};

// Registers the lock extension for extension type 3.
void RegisterCvLockExtnClass();
