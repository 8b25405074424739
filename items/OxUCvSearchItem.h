#pragma once

#include "OxUCvItem.h"
#include "OxUCvRepository.h"

#include <QStringList>

// A saved search under the repository's "Searches" folder: the expression as
// search-terms XML, the item type it returns, the repositories it looks in and
// the relationship below whose item it looks (null: everywhere).
class IOxCvSearchItem {
public:
    virtual ~IOxCvSearchItem() = default;

    virtual qint32 GetTargetItemType() = 0;
    virtual void SetTargetItemType(qint32 value) = 0;
    virtual QStringList GetTargetReposIds() = 0;
    // Copies the lines without comparing first.
    virtual void SetTargetReposIds(const QStringList& value) = 0;
    virtual TOxRQId GetLookInRelshipRQId() = 0;
    virtual void SetLookInRelshipRQId(const TOxRQId& value) = 0;
    virtual QString GetSearchTermsXml() = 0;
    // A text holding a character XML cannot carry raises
    // EOxSearchTermsXmlParserException and changes nothing.
    virtual void SetSearchTermsXml(const QString& value) = 0;
    // Through the search-terms parser; its errors pass on (a value XML
    // cannot carry is refused before anything changes).
    virtual void GetSearchTerms(TOxCvReposSearchExpression& list) = 0;
    virtual void SetSearchTerms(const TOxCvReposSearchExpression& list) = 0;
    virtual qint32 GetSearchFlags() = 0;
};

class TOxCvSearchItem : public TOxCvItem, public IOxCvSearchItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeSearch;
    static constexpr qint32 DefaultDisplayImageIndex = 42;

    TOxCvSearchItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // The import's source repository id in the repository list becomes this
    // repository's id. Search terms the parser refuses are reported (kind 3)
    // and not kept.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    qint32 GetTargetItemType() override;
    void SetTargetItemType(qint32 value) override;
    QStringList GetTargetReposIds() override;
    void SetTargetReposIds(const QStringList& value) override;
    TOxRQId GetLookInRelshipRQId() override;
    void SetLookInRelshipRQId(const TOxRQId& value) override;
    QString GetSearchTermsXml() override;
    void SetSearchTermsXml(const QString& value) override;
    void GetSearchTerms(TOxCvReposSearchExpression& list) override;
    void SetSearchTerms(const TOxCvReposSearchExpression& list) override;
    qint32 GetSearchFlags() override;

private:
    void LoadOwnIfNeeded();
    void OwnChanged();

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    qint32 FSearchFlags = 0;
    qint32 FTargetItemType = 0;
    QStringList FTargetReposIds;
    TOxRQId FLookInRelship;
    QString FSearchTermsXml;
};

void RegisterCvSearchItemClass();
