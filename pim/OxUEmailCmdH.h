#pragma once

#include "OxUBaseCmdH.h"
#include "OxUEmailCreators.h"
#include "OxUEmailFromMessage.h"

#include <functional>
#include <memory>

class IOxCvEmailItem;

// The mail program's side of e-mail items captured from it: shows the
// message of an entry id and answers its properties. On Linux no program
// answers; tests give a fake.
class IOxMailItemClient {
public:
    virtual ~IOxMailItemClient() = default;
    // The message shown (not modal); null when it cannot be reached.
    virtual std::unique_ptr<IOxMailItem> DisplayMailItem(const QString& entryId) = 0;
};

// The installed client; "not available" until one is set. The caller keeps
// ownership; null returns to the default.
IOxMailItemClient& MailItemClient();
void SetMailItemClient(IOxMailItemClient* client);

// The command handler of the e-mail area: opens e-mail items (in the mail
// program for items captured from it, with the desktop's program, or in a
// view the UI layer shows) and asks its views before items go.
class TOxEmailCmdH : public TOxBaseCmdH, public IOxEmailFromMessage {
    Q_OBJECT

public:
    // Raises code 3 "There can only be one instance of the TOxEmailCmdH.".
    explicit TOxEmailCmdH(QObject* owner = nullptr);
    ~TOxEmailCmdH() override;

    static TOxEmailCmdH* Instance();

    int GetActionHandlerKind() const override;
    QString GetCmdHName() const override { return QStringLiteral("EmailCmdH"); }

    // Closes every view without asking.
    void Finalize() override;
    // Asks the views (floating windows from the last); stops at the first
    // refusal.
    bool CloseQuery() override;
    // Never for editing.
    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    // The e-mail handler never vetoes a deletion: the views of the items
    // close (OnCloseViews).
    bool QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently) override;

    // True when the mail program showed the message; otherwise (text 162)
    // "Unable to open in %s. Check that %s is still available, and the email
    // is not deleted." goes to the error box.
    bool OpenInMailClient(const std::shared_ptr<IOxCvEmailItem>& item);
    // The stored message written to its temporary file and opened with the
    // desktop's program; one the desktop would run is confirmed first.
    bool OpenExternal(const std::shared_ptr<IOxCvEmailItem>& item);
    // "TempTopicFiles" of the temporary folder, the file the entity id and
    // the content extension name; raises code 10001 "Error creating directory
    // %s.\r\n%s" when the folder cannot be made, and code 10003 for an
    // extension that is not letters and digits.
    QString GetTempContentPath(const std::shared_ptr<IOxCvEmailItem>& item);

    // ---- IOxEmailFromMessage: the creators, reports in error boxes ----
    TOxRQId NewEmailFromMsgFile(const std::shared_ptr<IOxCvItem>& parent, const QString& name, const QString& path,
        const QStringList& headerValues) override;
    TOxRQId NewEmailFromEmlBytes(
        const std::shared_ptr<IOxCvItem>& parent, const QString& path, const QByteArray& message) override;

    // The views are the UI layer's: it shows a relationship in a tab or
    // floating window and closes the views of items.
    std::function<void(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location)> OnShowView;
    std::function<void(const TOxRQIdList& itemIds)> OnCloseViews;
    std::function<bool()> OnCloseQuery;
    std::function<void()> OnCloseAllViews;
    // The error box and the question of OpenExternal (tests answer them).
    std::function<void(const QString& text)> OnShowError;
    std::function<bool(const QString& question)> OnConfirmRun;
};
