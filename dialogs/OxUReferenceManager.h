#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxStreams.h"
#include "OxStringList.h"
#include "OxUndoRedo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class IOxCvItem;
class IOxCvRelationship;
class QTextCursor;
class TOxInfoSvcs;

// One reference format as the manager lists it: the caption of its place in
// "Reference Formats" and the format item.
struct TOxRefFmtInfo {
    QString Name;
    std::shared_ptr<IOxCvItem> Format;
};

// The formats of the folder in its child order, read when made.
class TOxRefFmtInfoIterator {
public:
    explicit TOxRefFmtInfoIterator(QList<TOxRefFmtInfo> formats);
    void First() { FIndex = 0; }
    void Next() { ++FIndex; }
    bool IsDone() const { return FIndex >= FFormats.size(); }
    const TOxRefFmtInfo& GetCurrent() const { return FFormats.at(FIndex); }
    // A temporary iterator hands its list over: a range-for over
    // GetFormatIterator().All() would otherwise walk a list already freed.
    const QList<TOxRefFmtInfo>& All() const& { return FFormats; }
    QList<TOxRefFmtInfo> All() && { return std::move(FFormats); }

private:
    QList<TOxRefFmtInfo> FFormats;
    qsizetype FIndex = 0;
};

// What an undoable manager command keeps.
class TOxRefMgrUndoData : public TOxUndoData {
public:
    static constexpr quint8 KindNewFormat = 0;
    static constexpr quint8 KindDeleteFormat = 1;
    static constexpr quint8 KindFormatProperties = 2;
    static constexpr quint8 KindActiveFormatName = 3;

    explicit TOxRefMgrUndoData(quint8 kind)
        : Kind(kind)
    {
    }
    ~TOxRefMgrUndoData() override;

    quint8 Kind;
    // The format's holding relationship (new, delete) or the format item (properties).
    TOxRQId RQId;
    // The format kept alive while it is out of the folder.
    std::shared_ptr<IOxCvItem> Format;
    // The other state of the format's fields (properties).
    std::unique_ptr<TOxMemoryStream> Stream;
    // The caption (new, delete), the other caption (properties) or the other
    // active name.
    QString Text;
};

// The program's reference formats in the default repository's "Reference
// Formats" folder, the active one among them, and citations built from them.
// One per process, on the UI thread; every repository change commits the
// main context by itself and is recorded as an undo action.
class TOxReferenceManager : public QObject, public IOxUndoTarget {
    Q_OBJECT

public:
    static constexpr const char* MLAFormatName = "MLA (Modern Languages Association) Bibliography";
    static constexpr const char* APAFormatName = "APA (American Psychological Association) Bibliography";

    // Raises "There can only be one instance of TOxReferenceManager." for a second one.
    explicit TOxReferenceManager(TOxInfoSvcs* infoSvcs, QObject* owner = nullptr);
    ~TOxReferenceManager() override;
    static TOxReferenceManager* Instance();

    // The nine default formats when the folder holds none; the settings; an
    // active name when none is stored. Runs once.
    bool Initialize();
    bool IsInitialized() const { return FInitialized; }

    std::shared_ptr<IOxCvItem> GetFormatsFolder();
    int GetFormatCount();
    TOxRefFmtInfoIterator GetFormatIterator();
    QStringList GetFormatNames();
    // The first format of the name, compared without case; null when none.
    std::shared_ptr<IOxCvItem> FindFormat(const QString& name);
    std::shared_ptr<IOxCvItem> GetFirstFormat(QString* name = nullptr);
    QString GetActiveFormatName();
    // The active format, else the first one; null without formats.
    std::shared_ptr<IOxCvItem> GetActiveFormat();
    // Undoable ("Active Format Name").
    void SetActiveFormatName(const QString& name);

    // At most one %s (or %S), any number of %%, no other %.
    static bool IsValidFormatString(const QString& text);
    // Every "/" and ":" in double quotes, printed as written.
    static QString QuoteDateSeparators(const QString& dateFormat);

    // Without a format, the active one; empty when there is none.
    QString BuildCitationHtml(const std::shared_ptr<IOxCvItem>& format, const QString& divId, const QString& author,
        const QString& title, TOxDateTime publishedDate, TOxDateTime accessedDate, const QString& url,
        bool convertFromUtc);
    // Appends the styled citation at the cursor.
    void RenderCitation(QTextCursor& cursor, const std::shared_ptr<IOxCvItem>& format, const QString& author,
        const QString& title, TOxDateTime publishedDate, TOxDateTime accessedDate, const QString& url,
        bool convertFromUtc);
    // The active format's citation on the clipboard as HTML and plain text.
    void CopyCitationToClipboard(const QString& author, const QString& title, TOxDateTime publishedDate,
        TOxDateTime accessedDate, const QString& url, bool convertFromUtc);

    // The manage dialog, set by the forms; shown only while the program runs.
    std::function<void()> OnShowManageFormats;
    void ShowManageFormats();

    // Undoable; each commits the main context.
    bool DoNewFormat(IOxCvItem& templateFormat, const QString& name);
    bool DoDeleteFormat(const QString& formatId);
    bool DoFormatProperties(const QString& formatId, IOxCvItem& editedFormat, const QString& name);

    QString GetName() const { return QStringLiteral("ReferenceManager"); }
    void LoadSettings();
    void SaveSettings();

    void Undo(TOxBasicUndoAction* action) override;
    void Redo(TOxBasicUndoAction* action) override;

    // A private format that never reaches a repository, flagged as loaded.
    static std::shared_ptr<IOxCvItem> NewPrivateFormat();

private:
    void EnsureInitialized();
    void CreateDefaultFormats();
    qint32 Session();
    QString ReposId();
    // The format's place in the folder, found exactly by the item's id.
    std::shared_ptr<IOxCvRelationship> FindPlace(const QString& formatId);
    std::shared_ptr<IOxCvItem> FetchFormat(const QString& formatId, const QString& where);
    void AddUndoAction(const QString& caption, std::unique_ptr<TOxRefMgrUndoData> data);
    void ExchangeActiveName(TOxRefMgrUndoData& data);
    void UndoNewFormat(TOxRefMgrUndoData& data);
    void RedoNewFormat(TOxRefMgrUndoData& data);
    void UndoDeleteFormat(TOxRefMgrUndoData& data);
    void RedoDeleteFormat(TOxRefMgrUndoData& data);
    void UndoRedoFormatProperties(TOxRefMgrUndoData& data);
    // Puts the kept format back into the folder under the relationship id.
    void RestoreFormat(TOxRefMgrUndoData& data);
    // Erases the holding relationship; the item goes with its field rows.
    void RemoveFormat(const std::shared_ptr<IOxCvRelationship>& relationship, TOxRefMgrUndoData& data);

    TOxInfoSvcs* FInfoSvcs;
    bool FInitialized = false;
    TOxStringList FSettings;
};

// The field types by their designer names, in code order.
QStringList OxReferenceFieldTypeNames();
