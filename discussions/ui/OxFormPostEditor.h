#pragma once

#include "OxCvInclude.h"
#include "OxDiscussionsLib.h"
#include "OxFormBase.h"
#include "OxUDiscAttFolders.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvItem;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMimeData;
class QPrinter;
class QWidget;
class TOxAttDataXfer;
class TOxDataObject;
class TOxListDragOut;
class TOxBrowserHost;
class TOxFormPersistence;
class TOxPostEditorAttachments;
struct TOxDiscOutgoingPost;

// Writes a new post to a group, or a reply to a posting, and sends it to the
// group's server: one article per group named, the body's text wrapped,
// attached files uuencoded. The body is a browser page in design mode.
class TFormPostEditor : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormPostEditor(QWidget* parent = nullptr);
    ~TFormPostEditor() override;

    // A new post to the group of the holding relationship; code 301 when the
    // item is no group.
    void SetGroup(const TOxRQId& groupRelshipId);
    // A reply to the posting of the holding relationship, its text quoted;
    // code 301 when the item is no posting, 104 when it has no group.
    void SetReplyTo(const TOxRQId& postingRelshipId);
    // The readable discussion servers of the repository outside "Deleted
    // Items" into the server box.
    void LoadServers(const QString& repositoryId);
    // Host, port (119 when the server's is no number), group and logon.
    void ConfigureReader(const std::shared_ptr<IOxCvItem>& server, const QString& groupName);
    // Copies the file into the attachment folder; a file of the same name
    // already attached is refused with the copy error.
    bool AddAttachment(const QString& path);
    // The local files of the data (a file list) as attachments; false when
    // it holds none.
    bool AttachMimeData(const QMimeData* data);
    // What a drag of the selected attachments offers other programs: the
    // files, rendered when asked; null without a selection.
    std::unique_ptr<TOxDataObject> AttachmentDragData();
    // Asks, then deletes the selected attachments and their files.
    void DeleteSelectedAttachments(bool ask = true);
    // Sends and closes; nothing without a server chosen. False when nothing
    // was sent.
    bool Send();
    // Writes the post as a ".nws" file, as typed (no group check).
    bool SaveAs(const QString& path);
    // The body's text as sent (before wrapping), read from the page.
    QString BodyText();
    // The body's markup, read from the page.
    QString BodyHtml();
    // Whether the body's page has loaded and is in design mode.
    bool BodyReady() const { return FBodyReady; }
    bool WaitBodyReady(int patienceMs = 5000);
    // The header table of the printout.
    QString BuildPrintHeader();
    // Prints (or previews) the header table and the body; 1383 when the
    // page is not ready.
    void PrintPost(bool preview);
    // Prints to the printer given; done tells whether it printed.
    void PrintPostTo(QPrinter* printer, const std::function<void(bool ok)>& done);

    QComboBox* Servers() const { return FServers; }
    QLineEdit* Newsgroups() const { return FNewsgroups; }
    QLineEdit* Subject() const { return FSubject; }
    TOxBrowserHost* Body() const { return FBody; }
    QListWidget* Attachments() const { return FAttachments; }
    QWidget* AttachmentStrip() const { return FStrip; }
    TOxAttDataXfer* AttDataXfer() const { return FXfer; }
    QAction* SendAction() const { return FSend; }
    QStringList AttachmentFolders() const { return FFolders.Made(); }
    QString AttachmentFolder() const { return FFolders.Current(); }
    TOxNNTPNewsReader& NewsReader() { return FReader; }
    TOxRQId GroupRelshipRQId() const { return FGroupRelshipId; }
    TOxRQId ReplyToRelshipRQId() const { return FReplyToRelshipId; }
    // The server items of the box, in its order.
    QList<TOxRQId> ServerIds() const { return FServerIds; }

    // The file dialogs; the desktop's when unset.
    std::function<QStringList()> OnChooseAttachFiles;
    std::function<QString(const QString& suggested)> OnChooseSaveFile;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void ClearForm();
    void SelectServer(const std::shared_ptr<IOxCvItem>& server);
    void LoadBody(const QStringList& lines);
    void BodyLoaded(bool ok);
    QJsonValue CallAgent(const QString& call, const QJsonObject& arguments, QString* error = nullptr);
    void BuildReplyBody(const std::shared_ptr<IOxCvItem>& posting);
    void LayoutAttachments();
    void OpenSelectedAttachment();
    void AttachFiles();
    void SaveAsClick();
    void Find();
    bool BuildOutgoing(TOxDiscOutgoingPost& post, bool forSending);
    // The control the edit commands act on.
    enum TOxEditTarget { etNone, etLine, etList, etBody };
    TOxEditTarget EditTarget() const;
    // The control with the focus, else the last of this window that had it.
    QWidget* FocusedControl() const;
    void UpdateActions();
    void EditCommand(int command);
    // The clipboard's text at the body's caret.
    void PasteIntoBody();
    void RestorePlacement();
    void SavePlacement();
    void WatchBodyDrops();
    bool Dead() const;

    QComboBox* FServers;
    QLineEdit* FNewsgroups;
    QLineEdit* FSubject;
    QWidget* FStrip;
    QListWidget* FAttachments;
    TOxBrowserHost* FBody;
    QAction* FSend = nullptr;
    QAction* FCut = nullptr;
    QAction* FCopy = nullptr;
    QAction* FPaste = nullptr;
    QAction* FSelectAll = nullptr;
    QAction* FDelete = nullptr;
    QAction* FOpenAttachment = nullptr;
    QAction* FSaveAttachments = nullptr;
    TOxAttDataXfer* FXfer;
    TOxPostEditorAttachments* FListAdapter;
    TOxFormPersistence* FPlacement;
    std::unique_ptr<QPrinter> FPrinter;
    TOxNNTPNewsReader FReader;
    TOxDiscAttFolders FFolders;
    TOxRQId FGroupRelshipId;
    TOxRQId FReplyToRelshipId;
    QList<TOxRQId> FServerIds;
    QString FReplyRefs;
    QString FReplyMsgId;
    // The words of the last Find, offered by the next.
    QString FFindWords;
    QStringList FPendingLines;
    QPointer<QWidget> FLastFocus;
    bool FBodyLoading = false;
    bool FBodyReady = false;
    bool FDestroying = false;
    bool FPlacementRestored = false;
    bool FLayingOut = false;
    TOxListDragOut* FDragOut;
};
