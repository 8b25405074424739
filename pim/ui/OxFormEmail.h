#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUEmailViewRules.h"

#include <QUrl>

#include <functional>
#include <memory>

class IOxCvEmailItem;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QWidget;
class TOxBrowserHost;

// Shows one e-mail item: the header rows and, below them, the body in a
// browser with the pages' scripts off that never loads from elsewhere. Links
// leave the view through OnRequestNavigate. Attachments are the item's
// embedded document children, listed with their sizes.
class TFormEmail : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormEmail(QWidget* parent = nullptr);
    ~TFormEmail() override;

    // Raises code 101 without a temporary folder and the not-found errors
    // when the relationship or its item is gone; the same relationship twice
    // does not reload.
    void ShowEmail(const TOxRQId& relshipRQId);
    std::shared_ptr<IOxCvEmailItem> GetItem() const;
    TOxRQId RelshipRQId() const { return FRelshipRQId; }
    TOxRQId ItemRQId() const { return FItemRQId; }
    QString BodyFile() const { return FBodyFile; }

    TOxBrowserHost* Browser() const { return FBrowser; }
    QWidget* Row(TOxEmailHeaderRow row) const;
    QListWidget* Attachments() const { return FAttachments; }
    // The attachment row's height from the entries' flow.
    int AttachmentRowHeight() const;
    // The row's memo text (header rows other than attachments).
    QString RowText(TOxEmailHeaderRow row) const;
    // Writes the text form or the HTML form by the path's extension.
    void SaveAs(const QString& path);
    // The selected attachment, written read-only below "TempAttFiles" and
    // opened with the desktop (one it would run is confirmed first); (text
    // 1498) "Could not find an application to open this file." when that
    // fails. False when nothing opened.
    bool OpenAttachment();

    std::function<void(const QUrl& url)> OnRequestNavigate;
    std::function<void(TFormEmail* sender)> OnClosed;
    std::function<void(TFormEmail* sender)> OnDocumentComplete;
    std::function<bool(const QString& question)> OnConfirmRun;
    std::function<void(const QString& text)> OnShowError;

protected:
    void FormClose() override;

private:
    void ShowItem(const std::shared_ptr<IOxCvEmailItem>& email);
    void ClearBodyFile();

    TOxRQId FRelshipRQId;
    TOxRQId FItemRQId;
    QString FBodyFile;
    TOxBrowserHost* FBrowser = nullptr;
    QListWidget* FAttachments = nullptr;
    QList<QWidget*> FRows;
    QList<QPlainTextEdit*> FMemos;
    QStringList FAttachmentCaptions;
};
