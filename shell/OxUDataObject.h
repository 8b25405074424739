#pragma once

#include "OxCvInclude.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>

#include <functional>

// Results of the data transfer calls, with the system's numbers.
using HRESULT = qint32;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);
constexpr HRESULT DV_E_FORMATETC = HRESULT(0x80040064);
constexpr HRESULT DV_E_LINDEX = HRESULT(0x80040068);
constexpr HRESULT DV_E_TYMED = HRESULT(0x80040069);
constexpr HRESULT DV_E_STGMEDIUM = HRESULT(0x80040066);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = HRESULT(0x80040003);
constexpr HRESULT STG_E_INVALIDPARAMETER = HRESULT(0x80030057);
constexpr HRESULT STG_E_INVALIDPOINTER = HRESULT(0x80030009);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = HRESULT(0x80030008);

// Storage kinds (bits): bytes held in memory, a file, a stream (held as bytes).
constexpr quint32 TYMED_NULL = 0;
constexpr quint32 TYMED_HGLOBAL = 1;
constexpr quint32 TYMED_FILE = 2;
constexpr quint32 TYMED_ISTREAM = 4;
constexpr quint32 DVASPECT_CONTENT = 1;

struct TOxFormatEtc {
    quint16 Format = 0;
    quint32 Aspect = DVASPECT_CONTENT;
    qint32 Index = -1;
    quint32 Tymed = TYMED_HGLOBAL;
};

// The data of one format: TYMED_NULL while still to be rendered; bytes for
// memory and streams; a file name for a file.
struct TOxStgMedium {
    quint32 Tymed = TYMED_NULL;
    QByteArray Data;
    QString FileName;
};

class TOxDataObject;

// Renders a placeholder entry: fills the medium for the format (with the
// requested index and the storage kinds allowed); release false means the
// handler keeps its own copy (the data object keeps one of its own anyway).
using TOxRenderFormatEvent
    = std::function<HRESULT(TOxDataObject* sender, const TOxFormatEtc& format, TOxStgMedium& medium, bool& release)>;

struct TOxFormatInfo {
    bool Owned = true;
    // A temporary file that backs the medium, deleted with the entry.
    QString TempFileName;
    TOxFormatEtc FormatEtc;
    TOxStgMedium Medium;
};

// The program's data object: any number of formats in the order they were
// added, some rendered only when a reader asks. It is a QMimeData, so Qt's
// clipboard and drag take it as it is: each format is offered under its MIME
// type (OxUClipFormats.h) and read through GetData.
class TOxDataObject : public QMimeData {
    Q_OBJECT

public:
    TOxDataObject();
    ~TOxDataObject() override;

    // Finds the first entry of the format with the same aspect and a common
    // storage kind; renders it when it holds nothing yet or the request names
    // another index (0 or more); hands out a copy.
    HRESULT GetData(const TOxFormatEtc& format, TOxStgMedium& medium);
    HRESULT QueryGetData(const TOxFormatEtc& format) const;
    // Appends an entry (an entry of the same format stays; GetData takes the
    // first). A medium of TYMED_NULL makes a placeholder rendered on demand.
    // A stream handed over without release is copied into a temporary file.
    HRESULT SetData(const TOxFormatEtc& format, const TOxStgMedium& medium, bool release);

    TOxRenderFormatEvent GetOnRenderFormat() const { return FOnRenderFormat; }
    void SetOnRenderFormat(const TOxRenderFormatEvent& handler) { FOnRenderFormat = handler; }
    void ClearFormats();

    int FormatCount() const { return int(FFormats.size()); }
    TOxFormatEtc FormatAt(int index) const { return FFormats.at(index)->FormatEtc; }
    // Moves every entry and the render handler into another data object
    // (a drag hands the copy to Qt, which frees it).
    void MoveFormatsTo(TOxDataObject& target);

    // Called after SetData changed the entries (the advise connection).
    std::function<void(TOxDataObject*, quint16 format)> OnDataChanged;

    // QMimeData
    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    void ReleaseEntry(TOxFormatInfo* info);

    QList<TOxFormatInfo*> FFormats;
    TOxRenderFormatEvent FOnRenderFormat;
};

// Walks a data object's formats: position -1 before the first.
class TOxEnumFormat {
public:
    explicit TOxEnumFormat(const TOxDataObject* dataObject, int position = -1)
        : FDataObject(dataObject)
        , FPosition(position)
    {
    }
    // One format per call: any other count, or the end, gives S_FALSE and
    // nothing (fetched 0).
    HRESULT Next(int count, TOxFormatEtc& format, int* fetched = nullptr);
    HRESULT Skip(int count);
    HRESULT Reset();
    TOxEnumFormat Clone() const { return TOxEnumFormat(FDataObject, FPosition); }

private:
    const TOxDataObject* FDataObject;
    int FPosition;
};

// ---- Routines over any QMimeData (ours or another program's) ----

bool DataObjectHasFormat(const QMimeData* data, quint16 format);
// Global memory and streams only (0 means both); with cutAtZero the bytes stop
// before the first zero. Another program's QMimeData answers by MIME type.
HRESULT GetDataObjectData(const QMimeData* data, const TOxFormatEtc& format, bool cutAtZero, QByteArray& bytes);
HRESULT GetDataObjectWideText(const QMimeData* data, const TOxFormatEtc& format, bool cutAtZero, QString& text);
// The local files of "text/uri-list", in order.
HRESULT GetDataObjectFileList(const QMimeData* data, QStringList& files);
HRESULT GetFileGroupDescriptorNames(const QMimeData* data, QStringList& names);
HRESULT GetFileGroupDescriptorNamesW(const QMimeData* data, QStringList& names);
// "Preferred DropEffect": exactly 4 bytes, else DV_E_STGMEDIUM.
HRESULT GetPreferredDropEffect(const QMimeData* data, quint32& value);

HRESULT SetDataObjectData(TOxDataObject* data, const TOxFormatEtc& format, const QByteArray& buffer);
void SetDataObjectBuffer(TOxDataObject* data, quint16 format, const QByteArray& buffer);
// Relationship ids as "Cv Items" lines, items as the comma text of their
// reference URLs under the text and URL formats (UTF-16 for the wide ones).
void SetDataObjectItemRefs(TOxDataObject* data, const QList<TOxRQId>& relshipIds, quint16 relshipFormat,
    const QList<TOxRQId>& itemIds, const QList<quint16>& urlFormats);
void SetDataObjectItemTypes(TOxDataObject* data, quint32 itemTypeSet);
// A web page link: both descriptors, "FileContents", the four link texts,
// "Preferred DropEffect" 4, and a "text/uri-list" of the shortcut file
// written on demand into the temporary folder.
void SetDataObjectUrlShortcut(TOxDataObject* data, const QString& url, const QString& title);
// A drag of navigation-tree nodes (relationship, item, caption, item type
// each): "Cv Items", the four link texts, "Cv Item Types", and rendered when
// asked, the descriptors of one shortcut per node, "FileContents" of the
// node of the requested index (negative counts as 0, past the end
// DV_E_LINDEX) and the shortcut files as "text/uri-list".
struct TOxDraggedNode {
    TOxRQId RelshipId;
    TOxRQId ItemId;
    QString Caption;
    quint8 ItemType = 0;
};
void SetDataObjectNavNodes(TOxDataObject* data, const QList<TOxDraggedNode>& nodes);

// A new data object holding the buffer: memory, or a stream the object owns.
HRESULT CreateDataObjectForBuffer(
    quint16 format, quint32 aspect, const QByteArray& buffer, quint32 tymed, TOxDataObject*& data);

// The nearest form of the shell's virtual files on this desktop: the files
// are written into a new folder of the per-user temporary folder and offered
// as "text/uri-list". Answers the written paths.
QStringList OxWriteVirtualFiles(const QStringList& names, const QList<QByteArray>& contents);
