// The least creators of items from outside data, standing for the document,
// notes, e-mail and tasks handlers until theirs are installed.
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMainCmdHDrops.h"
#include "OxURTFUtils.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A child of the type under a caption free among the parent's children.
std::shared_ptr<IOxCvItem> NewChild(const std::shared_ptr<IOxCvItem>& parent, quint8 itemType, const QString& caption,
    std::shared_ptr<IOxCvRelationship>& relationship)
{
    // Surrounding blanks are cut before the search, so the caption compared with the siblings is
    // the one that gets stored.
    QString free = caption.trimmed().isEmpty() ? QStringLiteral("Untitled") : caption.trimmed();
    // Each round numbers the original caption, not the last try: with "Report" and "Report (2)"
    // already under the parent, n goes from 2 to 3 and the item becomes "Report (3)".
    for (int n = 2; FindChildRelshipByCaption(parent, OxNaturesHolding, free, false); ++n)
        free = QStringLiteral("%1 (%2)").arg(caption.trimmed()).arg(n);
    std::shared_ptr<IOxCvItem> item;
    // The holding relationship goes back through the reference parameter, because the creators
    // answer its id and not the item's.
    CreateChildItemOfType(itemType, parent, free, item, relationship, OxNatureHolding);
    return item;
}

// Shared last step of the creators that keep bytes. An item that is not a document base item gets
// no content here, yet its relationship id is still answered, so the caller learns that an item
// was made.
TOxRQId StoreContent(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship,
    const QByteArray& content, const QString& extension)
{
    if (auto* document = dynamic_cast<IOxCvDocBaseItem*>(item.get())) {
        document->SetContentFromString(content);
        document->SetContentFileExtn(extension);
        // The stored flag belongs to file items; other document items take just content and
        // extension.
        if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()))
            file->SetIsContentStored(true);
    }
    return relationship->GetRQId();
}

// Answers the first header line of that name, or an empty string when there is none. The name goes
// into the pattern unescaped, so it must hold no characters special to regular expressions.
QString HeaderValue(const QByteArray& message, const char* name)
{
    // Headers end at the first blank line, looked for with CRLF first and then with bare LF.
    // Cutting there keeps a body line such as "Subject: x" from matching; a message without a
    // blank line is searched whole.
    const qsizetype end = message.indexOf("\r\n\r\n") >= 0 ? message.indexOf("\r\n\r\n") : message.indexOf("\n\n");
    const QString headers = QString::fromUtf8(end >= 0 ? message.left(end) : message);
    // The multiline option lets ^ and $ match at each line and not just at the ends of the whole
    // header text.
    const QRegularExpression line(QStringLiteral("^%1:[ \\t]*(.*)$").arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const auto match = line.match(headers);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// Escaping has to come before the line breaks are replaced, or the inserted tags would be escaped
// too: "a<b", newline, "c" becomes "a&lt;b<br>c" in one paragraph.
QString NoteHtml(const QString& text)
{
    return QStringLiteral("<html><body><p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
        + QStringLiteral("</p></body></html>");
}

// Makes one item for a file, or a folder with its whole subtree by calling itself. The
// relationship handed back is that of the topmost item.
void ImportPath(const std::shared_ptr<IOxCvItem>& parent, const QFileInfo& info, bool copyContent,
    std::shared_ptr<IOxCvRelationship>& relationship)
{
    // A link to a folder is not descended into. It falls through to the file branch, where
    // isFile() is false for it, so it becomes a reference even when a copy was asked for.
    if (info.isDir() && !info.isSymLink()) {
        auto folder = NewChild(parent, OxItemTypeFolder, info.fileName(), relationship);
        // Leaving links out keeps the recursion from running in circles through a link to a parent
        // folder; sorting by name makes the order of creation repeatable.
        const QFileInfoList entries
            = QDir(info.filePath())
                  .entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // Relationships of nested entries are dropped here, so ImportFiles lists the dropped
            // folder alone and not what is inside it.
            std::shared_ptr<IOxCvRelationship> child;
            ImportPath(folder, entry, copyContent, child);
        }
        return;
    }
    auto item = NewChild(parent, OxItemTypeFile, info.fileName(), relationship);
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    if (!file)
        return;
    if (copyContent && info.isFile()) {
        file->SetContentFromFile(info.filePath());
        file->SetContentFileExtn(info.suffix());
        file->SetIsContentStored(true);
    } else {
        file->SetUrl(QUrl::fromLocalFile(info.absoluteFilePath()).toString());
        file->SetIsLocalFile(true);
    }
}

} // namespace

// The header is parsed before an item is made, so data that is not valid CF_HTML leaves no pending
// update behind. Only the fragment is stored, its bytes unchanged; decoding it serves the caption.
TOxRQId TOxLeastDropCreators::NewClippingFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& cfHtml)
{
    TOxCfHtmlHeader header;
    if (!ParseCfHtml(cfHtml, header))
        return NullRQId;
    const QByteArray fragment = CfHtmlFragment(cfHtml, header);
    // Runs of white space collapse before the cut, so the 60 characters are not spent on
    // indentation or line breaks. A fragment without text, such as a lone picture, falls back to
    // the fixed caption.
    QString caption = HtmlFragmentToText(QString::fromUtf8(fragment)).simplified().left(60);
    if (caption.isEmpty())
        caption = QStringLiteral("Clipping");
    std::shared_ptr<IOxCvRelationship> relationship;
    auto item = NewChild(parent, OxItemTypeFile, MakeValidFileName(caption), relationship);
    if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()))
        file->SetSourceUrl(header.SourceUrl);
    return StoreContent(item, relationship, fragment, QStringLiteral("htm"));
}

// The page is kept as an address without content. A given caption is used as it comes, so a caller
// passing one must have made it valid; just the address standing in for it is converted here.
TOxRQId TOxLeastDropCreators::NewWebDocument(
    const std::shared_ptr<IOxCvItem>& parent, const QString& caption, const QString& url)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    auto item = NewChild(parent, OxItemTypeFile, caption.isEmpty() ? MakeValidFileName(url) : caption, relationship);
    if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()))
        file->SetUrl(url);
    return relationship->GetRQId();
}

TOxRQId TOxLeastDropCreators::NewItemFromImage(
    const std::shared_ptr<IOxCvItem>& parent, const QByteArray& image, const QString& extension)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    // The bytes carry no name, so pictures share this caption and NewChild numbers them: a second
    // one under the same parent becomes "Bitmap (2)".
    auto item = NewChild(parent, OxItemTypeFile, QStringLiteral("Bitmap"), relationship);
    return StoreContent(item, relationship, image, extension);
}

// Adds one id per imported path to the list, in the order of the paths. Paths that no longer exist
// are passed over without stopping the rest.
void TOxLeastDropCreators::ImportFiles(
    const std::shared_ptr<IOxCvItem>& parent, const QStringList& files, bool copyContent, TOxRQIdList& created)
{
    for (const QString& path : files) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        std::shared_ptr<IOxCvRelationship> relationship;
        ImportPath(parent, info, copyContent, relationship);
        if (relationship)
            created.Add(relationship->GetRQId());
    }
}

TOxRQId TOxLeastDropCreators::NewFileItemNamed(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
    const QByteArray& content, const TOxDroppedFileTimes& times)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    auto item = NewChild(parent, OxItemTypeFile, name, relationship);
    // The extension is what follows the last dot: "a.tar.gz" gives "gz". The times are set after
    // the content, so they are the last values written to the item.
    const TOxRQId id = StoreContent(item, relationship, content, QFileInfo(name).suffix());
    if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get())) {
        file->SetFileCreatedDate(times.Created);
        file->SetFileLastAccessed(times.LastAccessed);
        file->SetFileLastModified(times.LastModified);
    }
    return id;
}

TOxRQId TOxLeastDropCreators::NewEmailFromMessage(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& message,
    const QString& fileName, const QStringList& fields)
{
    Q_UNUSED(fields);
    // The file name wins over the Subject header for the caption, and its last extension alone is
    // cut: "Re.offer.msg" gives "Re.offer". The subject field below still comes from the header.
    QString caption = QFileInfo(fileName).completeBaseName();
    if (caption.isEmpty())
        caption = HeaderValue(message, "Subject");
    if (caption.isEmpty())
        caption = QStringLiteral("Message");
    std::shared_ptr<IOxCvRelationship> relationship;
    auto item = NewChild(parent, OxItemTypeEmail, MakeValidFileName(caption), relationship);
    if (auto* mail = dynamic_cast<IOxCvEmailItem*>(item.get())) {
        mail->SetSubject(HeaderValue(message, "Subject"));
        mail->SetFromRaw(HeaderValue(message, "From"));
    }
    return StoreContent(
        item, relationship, message, fileName.isEmpty() ? QStringLiteral("eml") : QFileInfo(fileName).suffix());
}

TOxTaskFromMessageCreator& OxTaskFromMessageCreator()
{
    // Built on first use and answered by reference, so an area can assign its maker at startup
    // whatever the order of static initialisation. Until then it is empty and tests false.
    static TOxTaskFromMessageCreator creator;
    return creator;
}

TOxRQId TOxLeastDropCreators::NewTaskFromMessage(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& message,
    const QString& fileName, const QStringList& fields)
{
    // An installed maker takes over completely, and its answer, null id included, is passed on.
    // The fallback task carries just a caption from the file name.
    if (OxTaskFromMessageCreator())
        return OxTaskFromMessageCreator()(parent, message, fileName, fields);
    std::shared_ptr<IOxCvRelationship> relationship;
    NewChild(parent, OxItemTypeTask, MakeValidFileName(QFileInfo(fileName).completeBaseName()), relationship);
    return relationship->GetRQId();
}

// Formatting is not kept, since the note is built from plain text. When conversion fails, the raw
// bytes become the text, so the drop still yields a note.
TOxRQId TOxLeastDropCreators::NewNoteFromRtf(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& rtf)
{
    QString text;
    TOxRTFConverter converter;
    if (!converter.RtfToText(rtf, text))
        text = QString::fromUtf8(rtf);
    return NewNoteFromText(parent, text);
}

TOxRQId TOxLeastDropCreators::NewNoteFromText(const std::shared_ptr<IOxCvItem>& parent, const QString& text)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    auto item = NewChild(parent, OxItemTypeNote, GetLocalizedText(1565, QStringLiteral("New Note")), relationship);
    return StoreContent(item, relationship, NoteHtml(text).toUtf8(), QStringLiteral("rvf"));
}

bool TOxLeastDropCreators::AskRefOrContent(const std::shared_ptr<IOxCvItem>&, TOxRefOrContentChoice& choice)
{
    // Answering true at once means the caller goes on as if the user had confirmed; the template
    // id stays as the caller set it.
    choice.Mode = 0;
    return true;
}
