#pragma once

#include "OxUCvDocBaseItem.h"

// A note written in the rich-text note editor; its text is the document
// content, in one of two formats.
class IOxCvNoteItem : public virtual IOxCvDocBaseItem {
public:
    // 0 RTF, 1 RVF (the editor's own format).
    virtual quint8 GetNoteFormat() = 0;
    // Also sets ContentFileExtn to the format's extension; the content is not
    // converted (the caller writes content in the new format).
    virtual void SetNoteFormat(quint8 value) = 0;
};

constexpr quint8 OxNoteFormatRTF = 0;
constexpr quint8 OxNoteFormatRVF = 1;

// "rtf" for 0, "rvf" for 1, empty for any other code.
QString NoteFormatToContentFileExtn(quint8 noteFormat);

class TOxCvNoteItem : public TOxCvDocBaseItem, public virtual IOxCvNoteItem {
public:
    static constexpr quint8 ItemTypeCode = 2;
    static constexpr qint32 DefaultDisplayImageIndex = 27;

    // Format RVF with the extension "rvf", children sorted by caption;
    // neither loaded nor modified.
    TOxCvNoteItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading note item from repository. Not Found.
    // Id=\"<id>\"" when the note row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    // Below the document element "Derived"/"NoteItem" with noteFlags (when
    // not 0) and noteFormat.
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // A missing "NoteItem" element is reported and gives the defaults; a
    // missing noteFormat gives 0 (RTF). ContentFileExtn stays as the document
    // element had it.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Raises code 5 "Error copying note item. Source is not a note item". The
    // copy takes the format, not NoteFlags.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    quint8 GetNoteFormat() override;
    void SetNoteFormat(quint8 value) override;

protected:
    QString DefaultContentFileExtn() const override;

private:
    void LoadNoteIfNeeded();

    qint32 FNoteFlags = 0;
    quint8 FNoteFormat = OxNoteFormatRVF;
    bool FNoteLoaded = false;
    bool FNoteModified = false;
};

// Registers the note class for item type 2 (replacing an earlier class).
void RegisterCvNoteItemClass();
