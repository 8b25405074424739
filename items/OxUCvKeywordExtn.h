#pragma once

#include "OxUCvExtension.h"

// An item's connection to one keyword of its repository's keyword hierarchy
// (extension type 5). Only the keyword id is stored; the full keyword, the
// levels from the top down joined by TAB, is fetched on demand and cached.
// Reached from an IOxCvExtension with dynamic_cast.
class IOxCvKeywordExtn {
public:
    virtual ~IOxCvKeywordExtn() = default;

    virtual qint32 GetKwdId() = 0;
    // A new id drops the cached full keyword, which named the old one.
    virtual void SetKwdId(qint32 value) = 0;
    // Fetched once from the repository; raises code 6 "Error fetching full
    // keywords from repository. Not Found. KwdId=\"<id>\"" when the keyword
    // or one of its parents is missing.
    virtual QString GetFullKeyword() = 0;
    // Caches the text as the full keyword; nothing is stored or queued.
    virtual void SetFullKeyword(const QString& value) = 0;
};

class TOxCvKeywordExtn : public TOxCvExtension, public IOxCvKeywordExtn {
public:
    static constexpr quint8 ExtnTypeCode = OxExtnTypeKeyword;

    TOxCvKeywordExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetExtnType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading keyword extension \"<id>\": Not found."
    // when the keyword extension row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    // Raises code 5 "Error copying from extension. Source is not a keyword
    // extension.". The full keyword is not copied.
    void CopyFields(IOxCvExtension& source, const QString& newId) override;
    QString GetXMLTagName() const override;
    // "Derived"/"KeywordExtn" with kwdId, the id in this repository.
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override;
    // A missing "KeywordExtn" element is reported (kind 3) and answers false;
    // a missing kwdId gives 0.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

    qint32 GetKwdId() override;
    void SetKwdId(qint32 value) override;
    QString GetFullKeyword() override;
    void SetFullKeyword(const QString& value) override;

private:
    void LoadKeywordIfNeeded();
    void FetchFullKeyword();

    qint32 FKwdId = 0;
    QString FFullKeyword;
    bool FKeywordLoaded = false;
    bool FFullKeywordKnown = false;
    bool FKeywordModified = false;
};

// Registers the keyword extension for extension type 5.
void RegisterCvKeywordExtnClass();
