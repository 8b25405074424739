#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUDiscAttFolders.h"

#include <memory>

class IOxCvItem;
class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QTextEdit;

// Writes a new post to a group, or a reply to a posting, and sends it to the
// group's server: one article per group named, attached files uuencoded.
class TFormPostEditor : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormPostEditor(QWidget* parent = nullptr);
    ~TFormPostEditor() override;

    // A new post to the group of the holding relationship; code 301 when the
    // item is no group.
    void SetGroup(const TOxRQId& groupRelshipId);
    // A reply to the posting of the holding relationship, its text quoted;
    // code 301 when the item is no posting.
    void SetReplyTo(const TOxRQId& postingRelshipId);
    // Copies the file into the attachment folder; a file of the same name
    // already attached is refused with the copy error.
    bool AddAttachment(const QString& path);
    // Sends and closes; nothing without a server chosen. False when nothing
    // was sent.
    bool Send();

    QComboBox* Servers() const { return FServers; }
    QLineEdit* Newsgroups() const { return FNewsgroups; }
    QLineEdit* Subject() const { return FSubject; }
    QTextEdit* Body() const { return FBody; }
    QListWidget* Attachments() const { return FAttachments; }
    QAction* SendAction() const { return FSend; }
    QStringList AttachmentFolders() const { return FFolders.Made(); }

private:
    void UseServer(const std::shared_ptr<IOxCvItem>& server);
    void StartFolder();

    QComboBox* FServers;
    QLineEdit* FNewsgroups;
    QLineEdit* FSubject;
    QTextEdit* FBody;
    QListWidget* FAttachments;
    QAction* FSend;
    TOxDiscAttFolders FFolders;
    QString FReplyRefs;
    QString FReplyMsgId;
};
