#pragma once

#include "OxCvInclude.h"
#include "OxUToolsDate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvItem;
class QMimeData;
class TOxRQIdList;
struct TOxRefOrContentChoice;

// The times of a file taken from a drop (descriptor flags 8, 16, 32).
struct TOxDroppedFileTimes {
    TOxDateTime Created;
    TOxDateTime LastAccessed;
    TOxDateTime LastModified;
};

// Who makes the items of dropped and pasted outside data. Each creator makes
// one item under the parent as pending updates and answers its holding
// relationship (the null RQId when it made none); the caller commits. The
// program installs the real handlers' creators over the least ones
// (TOxMainCmdH::SetDropCreators); each may pass on what it does not make.
class IOxDropItemCreators {
public:
    virtual ~IOxDropItemCreators() = default;
    virtual TOxRQId NewClippingFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& cfHtml) = 0;
    virtual TOxRQId NewWebDocument(const std::shared_ptr<IOxCvItem>& parent, const QString& caption, const QString& url)
        = 0;
    // The picture's bytes as they came, and the extension of their format.
    virtual TOxRQId NewItemFromImage(
        const std::shared_ptr<IOxCvItem>& parent, const QByteArray& image, const QString& extension)
        = 0;
    // Files and folders by reference, or their content copied.
    virtual void ImportFiles(
        const std::shared_ptr<IOxCvItem>& parent, const QStringList& files, bool copyContent, TOxRQIdList& created)
        = 0;
    virtual TOxRQId NewFileItemNamed(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
        const QByteArray& content, const TOxDroppedFileTimes& times)
        = 0;
    // A message (RFC 822, or the bytes of a mail program's message file);
    // fields: "column=value" entries the drop offered for it.
    virtual TOxRQId NewEmailFromMessage(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& message,
        const QString& fileName, const QStringList& fields)
        = 0;
    virtual TOxRQId NewTaskFromMessage(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& message,
        const QString& fileName, const QStringList& fields)
        = 0;
    virtual TOxRQId NewNoteFromRtf(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& rtf) = 0;
    virtual TOxRQId NewNoteFromText(const std::shared_ptr<IOxCvItem>& parent, const QString& text) = 0;
    // The "Reference or Content" dialog for dropped files under the parent;
    // false when cancelled.
    virtual bool AskRefOrContent(const std::shared_ptr<IOxCvItem>& parent, TOxRefOrContentChoice& choice) = 0;
};

// The creators a later area installs over the least ones (the document
// area's); the main handler takes them when none were set on it.
std::function<std::shared_ptr<IOxDropItemCreators>()>& OxDropCreatorsFactory();

// The tasks handler's maker of a task from the bytes of a task message file
// ("IPM.Task"), installed by its area; unset, the least creators make a
// plain task.
using TOxTaskFromMessageCreator = std::function<TOxRQId(const std::shared_ptr<IOxCvItem>& parent,
    const QByteArray& message, const QString& fileName, const QStringList& fields)>;
TOxTaskFromMessageCreator& OxTaskFromMessageCreator();

// The least creators: plain items of the right type with the content stored
// as it came (clippings, pages and pictures as file items; notes, e-mails and
// tasks captioned as the handlers caption them).
class TOxLeastDropCreators : public IOxDropItemCreators {
public:
    TOxRQId NewClippingFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& cfHtml) override;
    TOxRQId NewWebDocument(
        const std::shared_ptr<IOxCvItem>& parent, const QString& caption, const QString& url) override;
    TOxRQId NewItemFromImage(
        const std::shared_ptr<IOxCvItem>& parent, const QByteArray& image, const QString& extension) override;
    void ImportFiles(const std::shared_ptr<IOxCvItem>& parent, const QStringList& files, bool copyContent,
        TOxRQIdList& created) override;
    TOxRQId NewFileItemNamed(const std::shared_ptr<IOxCvItem>& parent, const QString& name, const QByteArray& content,
        const TOxDroppedFileTimes& times) override;
    TOxRQId NewEmailFromMessage(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& message,
        const QString& fileName, const QStringList& fields) override;
    TOxRQId NewTaskFromMessage(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& message,
        const QString& fileName, const QStringList& fields) override;
    TOxRQId NewNoteFromRtf(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& rtf) override;
    TOxRQId NewNoteFromText(const std::shared_ptr<IOxCvItem>& parent, const QString& text) override;
    // A reference, without asking.
    bool AskRefOrContent(const std::shared_ptr<IOxCvItem>& parent, TOxRefOrContentChoice& choice) override;
};

// What the "Reference or Content" dialog answers for dropped files.
struct TOxRefOrContentChoice {
    // 0 a reference, 1 a copy of the content.
    int Mode = 0;
    TOxRQId TemplateItemRQId;
};

// A virtual file's name split at "\" (else "/") into its folders and leaf,
// each made a valid file name, empty folder parts skipped. False for a name
// that must not become items: empty, absolute, with "." or ".." parts, or
// with control characters.
bool OxSplitVirtualFileName(const QString& name, QStringList& folders, QString& leaf);

// A page's selected HTML made a document of its own: body, html and head
// tags added where missing, the charset declared "utf-8".
QString OxSelectionHtmlDocument(const QString& selection);

// The web address another program's data stands for, as a drop takes it: the
// first address of a "text/uri-list" that starts with no local file, else a
// text that is a web address alone; empty for anything else.
QString OxForeignWebAddress(const QMimeData* data);

// The title a dropped address takes from its shortcut file's name: cut before
// the first ".url" (any case), made a valid file name.
QString OxTitleFromShortcutName(const QString& name);
