#pragma once

#include "OxCvInclude.h"
#include "OxHtmlEditorForm.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMimeData;
class TOxBrowserHost;

// Edits, in place, the page archive a file item keeps: every document of
// the page in design mode, the editing commands run by the page agent, the
// edited page written back into the item as a new archive that reuses the
// parts of the one opened. It has no tool bar of its own: its host (a tab
// of the document handler or the floating editor window) sets the six host
// events (or the notifications) and calls the action handlers by name.
class TFormHtmlEditor : public QWidget, public IOxHtmlEditorForm {
    Q_OBJECT

public:
    explicit TFormHtmlEditor(QWidget* parent = nullptr);
    ~TFormHtmlEditor() override;

    // Loads the file item at the child end of the relationship; the null id
    // shows an empty page.
    void LoadItem(const TOxRQId& relshipId);
    // Loads a content file directly (an empty path: a blank page).
    void LoadFile(const QString& path, bool temporary);

    // Whether the page differs from the last snapshot; asks the page and waits.
    bool IsModified();
    // Asks whether to save; true unless the answer was a failed save.
    bool QuerySave(bool allowCancel, bool& mayProceed);
    // Saves a page archive item; false, with LastSaveError, otherwise.
    bool Save();
    // The close question: false keeps the editor open.
    bool CloseQuery();
    // Empties the page and lets the host go on (OnEditorClose).
    void CloseEditor() override;

    // The handlers by action name ("actBold", "actSave", ...); the action's
    // Tag is its "tag" property.
    void UpdateAction(QAction* action);
    void ExecuteAction(QAction* action);
    // An editing command of the engine on the focused document.
    bool ExecCommand(const QString& name, const QString& value = QString());
    bool FormatFont();

    // Inserts what the data holds at the point of the view (or the caret).
    bool InsertMimeData(const QMimeData* data, std::optional<QPoint> point = std::nullopt);
    bool PasteFromClipboard();
    // The optical zoom in percent.
    int Zoom() const;
    void SetZoom(int percent);

    // As a floating window hosting it sees it; commands are the action
    // names without "act".
    QWidget* EditorWidget() override { return this; }
    bool UpdateCommand(const QString& command, bool& checked) override;
    void ExecuteCommand(const QString& command) override;
    bool EditorCloseQuery() override { return CloseQuery(); }
    void OpenRelship(const TOxRQId& relshipId) override { LoadItem(relshipId); }
    QString EditorCaption() override { return windowTitle(); }
    int ZoomPercent() override { return Zoom(); }
    void SetZoomPercent(int percent) override { SetZoom(percent); }
    void SetNotifications(const TOxHtmlEditorNotifications& notifications) override;

    TOxRQId RelshipId() const { return FRelshipId; }
    TOxRQId ItemId() const { return FItemId; }
    QString ContentPath() const { return FContentPath; }
    bool TemporaryContent() const { return FTemporaryContent; }
    QString WorkingFile() const { return FWorkingFile; }
    bool IsLoading() const { return FLoading; }
    bool IsBusy() const { return FBusy; }
    bool Modified() const { return FModified; }
    QString LastSaveError() const { return FLastSaveError; }
    TOxBrowserHost* Host() const { return FHost; }
    // The last command states the page pushed: name to enabled, checked, value.
    QJsonObject CommandStates() const { return FStates; }

    bool CanCancelClose = true;

    std::function<void(TFormHtmlEditor* sender, const QString& fontName)> OnSetFontName;
    std::function<void(TFormHtmlEditor* sender, int size)> OnSetFontSize;
    std::function<void(TFormHtmlEditor* sender, QString& fontName)> OnGetFontName;
    std::function<void(TFormHtmlEditor* sender, int& size)> OnGetFontSize;
    std::function<void(TFormHtmlEditor* sender)> OnZoomChanged;
    std::function<void(TFormHtmlEditor* sender)> OnEditorClose;
    // The page has loaded and is in design mode.
    std::function<void(TFormHtmlEditor* sender)> OnReady;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool CommandEnabled(const QString& name, int tag, bool& checked);
    void RunCommand(const QString& name, int tag);
    void LoadFinished(bool ok);
    void AfterLoad();
    bool TakeSnapshot();
    QJsonValue CallAgent(const QString& call, const QJsonObject& arguments, bool everyDocument,
        QString* error = nullptr, const QList<int>& path = {});
    bool KeepSnapshot(const QJsonValue& tree);
    void DocumentEvent(const QString& path, const QString& name);
    void PushStates();
    bool Insert(const QJsonObject& what, std::optional<QPoint> point);
    std::optional<QJsonObject> MimeInsertion(const QMimeData* data);
    void PasteFromPage(const QList<int>& path);
    QString SaveClipboardPicture(const QByteArray& png);
    void WatchDrops();
    void SetZoomAndTell(int percent);
    bool WaitFor(const std::function<bool()>& done, int patienceMs);

    TOxBrowserHost* FHost;
    // Printing, the page's properties and saving a copy: the browser page's.
    class TOxHostPageCommands* FPageCommands;
    TOxRQId FRelshipId;
    TOxRQId FItemId;
    QString FCaption;
    QString FContentPath;
    bool FTemporaryContent = false;
    // The checked-out item's working file, which a save replaces; empty: the
    // save goes into the item.
    QString FWorkingFile;
    bool FModified = false;
    bool FLoading = false;
    bool FBusy = false;
    bool FCloseApproved = false;
    bool FClosing = false;
    bool FUpdatingHost = false;
    QString FFindWords;
    QString FLastSaveError;
    QHash<QString, QString> FSnapshots;
    QJsonObject FStates;
    // One ask of the states at a time; a change meanwhile asks once more.
    // A load starts a new generation: an answer about the page before is
    // dropped, and the ask it held back does not hold the new page's.
    bool FStatesAsked = false;
    bool FStatesStale = false;
    int FStatesGeneration = 0;
    QList<int> FFocusPath;
};

// Makes floating editor windows host this editor.
void OxInstallHtmlEditorForm();
