#pragma once

#include "IEHighlighter.h"
#include "OxUBaseCmdH.h"
#include "OxUHighlightsModels.h"
#include "OxUiThread.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class TOxInfoSvcs;
class TOxMCStdUndoableAction;

// What the navigator chooses for the preview.
enum TOxHltPreviewChoice { hpcOriginal, hpcOnline, hpcNone };

// The highlights navigator as the handler and the pane reach it.
class IOxHltNavigator {
public:
    virtual ~IOxHltNavigator() = default;
    virtual QString GetRepositoryId() const = 0;
    virtual TOxHltPreviewChoice PreviewChoice() const = 0;
    virtual void ApplyViewAndFilters() = 0;
    virtual void InitializeView() { }
};

// The preview pane as the handler reaches it.
class IOxHltPreview {
public:
    virtual ~IOxHltPreview() = default;
    // Stops the painter, then loads the address; only these loads are let
    // through.
    virtual bool NavigateOwn(const QString& url) = 0;
    virtual void ClearOwn() = 0;
    // Clears the shown highlights and paints these on the loaded page; the
    // focused one is scrolled into view (once painting ended, within 2000 ms).
    virtual void PaintHighlights(const QList<TOxHighlightInfo>& highlights, const QString& focusedId) = 0;
    // "Download && Display Images": pictures are let through while set.
    virtual void SetDownloadImages(bool download) { Q_UNUSED(download); }
    // The address of the shown page, loaded again as the pane's own.
    virtual QString CurrentUrl() const { return QString(); }
};

// What the preview lets its page load: the page it navigated to itself, and
// pictures while they are wanted; nothing else (styles, scripts, frames,
// fonts, requests of the page) leaves.
enum TOxHltPreviewRequest { hprPage, hprPicture, hprOther };
bool OxHltPreviewLetsThrough(TOxHltPreviewRequest request, bool downloadImages);

// A highlight the command removed, with its page's URL.
struct TOxActionHltInfo {
    QString Url;
    TOxHighlightInfo Info;
};

class TOxHighlightsCmdH;

// The undo data of one delete: the highlights removed and the stored records
// of the pages they were on, in the repository the command worked in.
class TOxHltCmdHUndoData : public TOxCmdHUndoData {
public:
    QString RepositoryId;
    QList<TOxActionHltInfo> Highlights;
    QList<TOxDocumentInfo> Documents;

    // From the end; -1 when none. URLs compared without case.
    int IndexOfDocument(const QString& url) const;
    // Puts back every highlight with its creation date and the page records.
    void RestoreHighlights();
    // Removes the highlights again; the page records follow.
    void RemoveHighlights();
    // Exchanges each page's stored record with the one kept here. A missing
    // record is made only when createMissing is set; the entry stays either
    // way, so undo after redo after undo still has the page to put back.
    void SwapDocumentRecords(bool createMissing);
};

// The handler of the highlights area: places the pane, the navigator and the
// preview, opens the page of a row, and deletes highlights with undo.
class TOxHighlightsCmdH : public TOxBaseCmdH {
    Q_OBJECT

public:
    static constexpr int MsgDelete = WM_USER + 1;

    // Raises EOxCmdHException when one exists.
    explicit TOxHighlightsCmdH(QObject* owner = nullptr);
    ~TOxHighlightsCmdH() override;
    static TOxHighlightsCmdH* Instance();

    int GetActionHandlerKind() const override { return ahHighlightsCmdH; }
    QString GetCmdHName() const override { return QStringLiteral("Highlights"); }
    void Initialize() override;
    void Finalize() override;
    void InitializeViews() override;
    bool CanOpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool CanDelete(QObject* target) override;
    // Posts the delete; the undo entry is made when it ran.
    TOxCmdHUndoData* Delete(QObject* target) override;
    void UndoDeleteCmd(TOxCmdHUndoData& undoData) override;
    void RedoDeleteCmd(TOxCmdHUndoData& undoData) override;

    // ---- The views; a view that goes leaves its reference null ----
    TOxHltPaneCore* Pane() const { return FPane.data(); }
    QObject* PaneForm() const { return FPaneForm.data(); }
    IOxHltNavigator* Navigator() const { return FNavigatorForm ? FNavigator : nullptr; }
    IOxHltPreview* PreviewPane() const { return FPreviewForm ? FPreview : nullptr; }
    void SetPane(TOxHltPaneCore* pane, QObject* form);
    void SetNavigator(IOxHltNavigator* navigator, QObject* form);
    void SetPreviewPane(IOxHltPreview* preview, QObject* form);
    QPointer<QMenu> PaneHighlightsPopupMenu;

    // Placement, answered by the window layer.
    std::function<void(TOxHighlightsCmdH& handler)> OnShowHighlightsPane;
    std::function<void(TOxHighlightsCmdH& handler)> OnShowPreviewPane;
    std::function<void(TOxHighlightsCmdH& handler)> OnHidePreviewPane;
    void ShowHighlightsPane();
    // Places the preview, then previews the pane's focused row.
    void ShowPreviewPane();
    void HidePreviewPane();
    // The pane goes to the auxiliary area when "ListOpenLocation" is "aux".
    static bool PaneGoesToAuxArea();

    // The repository the navigator chose, open; null otherwise.
    TOxInfoSvcs* NavigatorInfoSvcs() const;
    QString NavigatorRepositoryId() const;
    TOxHltRepositoryAccess RepositoryAccess();

    // ---- Deleting ----
    // The delete the posted message runs: on the focused view's selection.
    void RunPostedDelete();
    TOxHltCmdHUndoData* DeleteDocumentHighlights(const QModelIndexList& rows);
    TOxHltCmdHUndoData* DeleteSelectedHighlights(const QModelIndexList& rows);
    TOxDocumentInfo GetDocInfoFromGridView(const QString& url) const;
    TOxMCStdUndoableAction* UndoAction() const { return FUndoAction; }

    // ---- Opening ----
    void OpenHighlightUrl(
        const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode);
    // The entity id when the path is a stored item's temporary content file
    // ("{GUID}.ext" in the temporary folder, any case and slash direction).
    static QString TemporaryContentItemId(const QString& url);

    // ---- Preview ----
    void PreviewDocumentRow(int row);
    void PreviewHighlightRow(int row);
    void HighlightPreview();
    void OnPreviewLoaded();
    // "HltPrvw.htm" in the temporary folder.
    static QString PreviewFileName();
    QString PreviewedUrl;
    bool PreviewIsLive = false;
    TOxHltLevel PreviewedView = hlDocuments;
    int PreviewedRow = -1;
    bool HasPreviewedView = false;
    // How many times the preview file was written (tests).
    int PreviewFileWrites = 0;

private:
    // Writes the page to the preview file (the user's alone) and loads it.
    void ShowStoredPage(const QString& html);
    QString StoredContent(const QString& url) const;

    std::unique_ptr<TOxMessageWindow> FWindow;
    TOxMCStdUndoableAction* FUndoAction = nullptr;
    QPointer<TOxHltPaneCore> FPane;
    QPointer<QObject> FPaneForm;
    IOxHltNavigator* FNavigator = nullptr;
    QPointer<QObject> FNavigatorForm;
    IOxHltPreview* FPreview = nullptr;
    QPointer<QObject> FPreviewForm;
};

// The page with a "utf-8" charset tag in its head when it names none.
QString OxHltPreviewHtml(const QString& html);
