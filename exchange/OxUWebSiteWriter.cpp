/*
 * Turns a selection of items into a static web site: a navigation tree page plus separate files
 * for the notes, tasks, emails and files in it. ExportWebSite prepares the target, walks the
 * selection recursively while building the tree as a DOM, then writes the tree page and lastly the
 * icons that the walk found to be needed. Files are first written under OutputFolder; when Ftp is
 * set, that folder is only a staging area, and a generated file is uploaded and then removed from
 * it. The steps share Cancelled, ResultCode, the file counter, the item-to-link map and the set of
 * icon numbers. Uploads use bare file names, so the server's current directory must be the site
 * folder whenever a page is published.
 */
#include "OxUWebSiteWriter.h"

#include "OxFtpClient.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxStreams.h"
#include "OxUAppFolders.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUHtmlSanitizer.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUNoteContent.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <sys/stat.h>

namespace {

// These names serve both as the source names in SupportFolder and as the names in the site's root.
// The generated tree refers to NavTree.css and NavTree.js by name, so a rename has to be made
// there too.
const char* const SupportPages[] = { "index.htm", "CvFooter.htm", "NavAndDisplay.htm", "CvMainViewInitialContent.htm",
    "NavTree.css", "NavTree.js" };
// Unlike the pages, these are read from and written to the images subfolder. WriteNavNode puts two
// of the names into the tree's markup.
const char* const ButtonImages[] = { "btnCollapse.bmp", "btnEmpty.bmp", "btnExpand.bmp" };

const QString Images = QStringLiteral("images");

// The head element is left open, so a page can add its own tags, as the email page does with a
// script, and must then write the closing head tag itself.
const char* const PageHead = "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                             "<style>\n<!--\n* {font-family: Tahoma, Helvetica, Arial; font-size: x-small }\n-->\n"
                             "</style>\n";
const char* const TableStart = "<table width=\"100%\" border=\"0\" style=\"border-collapse:collapse\">\n";

// The value goes in as markup, so the caller has to encode plain text first; the attachment rows
// rely on this to pass links. With kind "Task" the cells get the classes TaskFieldName and
// TaskFieldValue.
QString Row(const QString& kind, const QString& name, const QString& value)
{
    // All three values go through a single arg call, which replaces them in one pass. Chained
    // calls would treat a "%2" inside a caption or description as a placeholder.
    return QStringLiteral("<tr><td class=\"%1FieldName\" width=\"150\" align=\"left\" valign=\"top\" "
                          "style=\"font-weight:bold\">%2</td><td class=\"%1FieldValue\" align=\"left\" "
                          "valign=\"top\">%3</td></tr>\n")
        .arg(kind, name, value);
}

// An extension made of item data, kept only when it cannot change where the
// file lands or what it is taken for beyond its type.
QString SafeExtension(const QString& extension)
{
    // One letter or digit followed by at most 15 more characters, with no dot or slash among them.
    // Both "pdf" and ".pdf" come out as ".pdf", while "tar.gz" and "../x" give an empty string and
    // the file simply has no extension.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_+-]{0,15}$"));
    QString bare = extension;
    if (bare.startsWith(QLatin1Char('.')))
        bare.remove(0, 1);
    return plain.match(bare).hasMatch() ? QLatin1Char('.') + bare : QString();
}

// Only a regular file is read: a FIFO or device would hang or never end.
bool IsRegularFile(const QString& path)
{
    // stat follows symbolic links, so a link that leads to a regular file passes. A path that does
    // not exist or cannot be examined counts as not regular.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// An address the site may link to: no script and no inline document.
bool IsSafeLink(const QString& url)
{
    const QString lower = url.trimmed().toLower();
    for (const char* scheme : { "http://", "https://", "ftp://", "mailto:", "file:", "news:" })
        if (lower.startsWith(QLatin1String(scheme)))
            return true;
    return false;
}

// HTML elements that must not be written as "<x/>": a browser reads that as
// an open tag and nests the rest of the page inside it.
void FillEmptyElements(QDomElement element)
{
    // Only elements without any child get the blank; meta and link are void elements in HTML and
    // may stay empty.
    if (!element.hasChildNodes() && element.tagName() != QLatin1String("meta")
        && element.tagName() != QLatin1String("link"))
        element.appendChild(element.ownerDocument().createTextNode(QStringLiteral(" ")));
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        FillEmptyElements(child);
}

// Appends a new element to the parent and returns it. QDom objects are handles to shared nodes, so
// passing the parent by value still changes the real tree, and the returned element can be filled
// further.
QDomElement AddElement(QDomNode parent, const QString& name,
    std::initializer_list<std::pair<const char*, QString>> attributes, const QString& text = QString())
{
    QDomDocument doc = parent.ownerDocument();
    // The root element is added directly to the document, in which case the parent itself is the
    // factory for new nodes.
    if (parent.isDocument())
        doc = parent.toDocument();
    QDomElement element = doc.createElement(name);
    for (const auto& [attribute, value] : attributes)
        element.setAttribute(QString::fromLatin1(attribute), value);
    // A null text, the default, means no text node at all. Callers that need a closing tag pass a
    // single blank instead. Being a DOM text node, the text is escaped when the document is
    // serialized, so captions are passed here unencoded.
    if (!text.isNull())
        element.appendChild(doc.createTextNode(text));
    parent.appendChild(element);
    return element;
}

// True for items whose children WriteSubtree does not load on its own: discussion groups and the
// special folders, with the reference formats folder as the exception.
bool IsClosedBelow(const std::shared_ptr<IOxCvItem>& item)
{
    return item->GetItemType() == OxItemTypeDiscGroup
        || (IsSpecialFolderId(item->GetId()) && item->GetId() != OxReferenceFormatsFolderId);
}

// Folders a site never shows.
bool LeftOutOfSite(const QString& entityId)
{
    // The list is built once, on first use. It is consulted where WriteSubtree lists children
    // itself; nodes that come with the selection are not tested against it.
    static const QStringList ids { QString(OxLockedItemsFolderId), QString(OxDeletedItemsFolderId),
        QString(OxAttributesFolderId), QString(OxAttributeSetsFolderId), QString(OxFolderWatchesFolderId),
        QString(OxReferenceFormatsFolderId) };
    return ids.contains(entityId) || IsRepositoryRootId(entityId);
}

bool IsRepositoryItem(const std::shared_ptr<IOxCvItem>& item)
{
    return item->GetItemType() == OxItemTypeLocalRepository || item->GetItemType() == OxItemTypeServerRepository;
}

// An item that stands for a repository has its contents under that repository's root item. The
// item's own id serves as the repository part of the root's id. The result can be null if the root
// is not found, so callers test the item again afterwards.
std::shared_ptr<IOxCvItem> RepositoryRootOf(const std::shared_ptr<IOxCvItem>& item)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    // Without a controller, or for a repository it does not know, the item stands for itself.
    if (!controller || !controller->FindInfoSvcs(item->GetId()))
        return item;
    return FindItem({ item->GetId(), QString(OxRootItemId) });
}

// Loads the whole content into memory. An item that is not a document gives an empty array, the
// same as a document without content; HoldsContent is the test to use before writing a file.
QByteArray ContentOf(const std::shared_ptr<IOxCvItem>& item)
{
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
    if (!document)
        return {};
    TOxMemoryStream target;
    document->SaveContentToStream(target);
    return target.Bytes();
}

bool HoldsContent(const std::shared_ptr<IOxCvItem>& item)
{
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
    return document && document->GetContentSize() > 0;
}

// The navigation tree's picture of the item: its kind's.
qint32 ImageOf(const std::shared_ptr<IOxCvItem>& item)
{
    // The item type doubles as the icon number. It ends up in the file name img<number>.bmp and is
    // what WriteImages hands to the drawing hook.
    return item->GetItemType();
}

} // namespace

// Binary search over FItems, which must stay sorted by CompareRQId. When the id is absent, index
// is the position where it would have to be inserted, possibly one past the end.
bool TOxItemRQIdToHrefMap::Find(const TOxRQId& itemId, int& index) const
{
    const auto at = std::lower_bound(FItems.begin(), FItems.end(), itemId,
        [](const TOxItemRQIdToHrefRec& rec, const TOxRQId& id) { return CompareRQId(rec.ItemId, id) < 0; });
    index = static_cast<int>(at - FItems.begin());
    return at != FItems.end() && CompareRQId(at->ItemId, itemId) == 0;
}

// An empty string means that no link is recorded, which WriteNavNode takes as the signal to write
// the item's page.
QString TOxItemRQIdToHrefMap::GetHref(const TOxRQId& itemId) const
{
    int index = 0;
    return Find(itemId, index) ? FItems[size_t(index)].Href : QString();
}

// Replaces the link of a known id, or inserts at the position Find reported, which keeps the list
// sorted and free of duplicate ids.
void TOxItemRQIdToHrefMap::SetHref(const TOxRQId& itemId, const QString& href)
{
    int index = 0;
    if (Find(itemId, index))
        FItems[size_t(index)].Href = href;
    else
        FItems.insert(FItems.begin() + index, { itemId, href });
}

// One set of hooks shared by the whole process and created on first use. Hooks may be unset, so
// they are tested before each call: without them the reminder row or the icon files are left out.
TOxSiteHooks& OxSiteHooks()
{
    static TOxSiteHooks hooks;
    return hooks;
}

// Returns an empty string when the auxiliary folder is unknown, rather than a bare "WebPgExport"
// that would be taken relative to the current directory.
QString OxWebSiteSupportFolder()
{
    const QString aux = GetAuxFilesFolder();
    return aux.isEmpty() ? QString() : JoinPath(aux, QStringLiteral("WebPgExport"));
}

// Reports progress and asks whether to go on. Cancelled is only ever set here, not cleared, so one
// refusal from the callback holds for the rest of the run. ResultCode is left as it was.
bool TOxWebSiteWriter::Step(const QString& caption)
{
    if (OnProgressStep && !OnProgressStep(caption))
        Cancelled = true;
    return !Cancelled;
}

// Always returns false, so a failing step can record its code, show the message and leave in one
// return statement.
bool TOxWebSiteWriter::Error(qint32 code, const QString& text)
{
    ResultCode = code;
    OxMessageDlg(text, mtError, mbOK);
    return false;
}

// Reports a problem with one item and lets the user decide about the whole run. The item is left
// out whatever the answer; WriteNavNode ignores the result, and a refusal takes effect through
// Cancelled.
bool TOxWebSiteWriter::Ask(qint32 code, bool& askAll, const QString& question, const QString& caption)
{
    // As in the bundlet export: the run reports the error even when the user goes on.
    ResultCode = code;
    // The code has been recorded by now, so problems that are no longer asked about still show in
    // the result of the run.
    if (askAll)
        return true;
    const int answer = OxMessageDlg(
        question.arg(caption) + QStringLiteral("\r\nDo you want to continue the operation?"), mtError, mbYes | mbNo | mbAll);
    // The flag belongs to the caller's kind of problem: answering All for missing items does not
    // silence the question about denied access.
    if (answer == mrAll)
        askAll = true;
    if (answer == mrYes || answer == mrAll)
        return true;
    // A refusal replaces the item's own error code, so the result tells a run the user stopped
    // from one that went on past errors.
    ResultCode = OxExportResultDeclined;
    Cancelled = true;
    return false;
}

// Runs the export and returns ResultCode, where 0 means that no problem was recorded. Failures are
// reported to the user on the way, either where they occur or in the handlers below.
qint32 TOxWebSiteWriter::ExportWebSite()
{
    ResultCode = 0;
    Cancelled = false;
    FImages.clear();
    if (OnBeginSection)
        OnBeginSection(GetLocalizedText(1021, QStringLiteral("Copying files...")), 100);
    try {
        FNavDoc = QDomDocument();
        FNavDoc.appendChild(
            FNavDoc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
        QDomElement html = AddElement(FNavDoc, QStringLiteral("html"), {});
        QDomElement head = AddElement(html, QStringLiteral("head"), {});
        AddElement(head, QStringLiteral("meta"),
            { { "http-equiv", QStringLiteral("Content-Type") }, { "content", QStringLiteral("text/html; charset=UTF-8") } });
        AddElement(head, QStringLiteral("link"),
            { { "rel", QStringLiteral("stylesheet") }, { "type", QStringLiteral("text/css") },
                { "href", QStringLiteral("NavTree.css") } });
        // The blank text keeps the script element from being serialized as an empty tag, which a
        // browser would read as an unclosed script.
        AddElement(head, QStringLiteral("script"),
            { { "language", QStringLiteral("javascript") }, { "src", QStringLiteral("NavTree.js") } },
            QStringLiteral(" "));
        QDomElement body = AddElement(html, QStringLiteral("body"), {});
        QDomElement tree = AddElement(body, QStringLiteral("div"),
            { { "class", QStringLiteral("NavTree") },
                { "style", QStringLiteral("background-color: white; white-space:nowrap") } });
        // This container stays visible, unlike the ones WriteSubtree adds for deeper levels, so
        // the site opens with the top level showing.
        QDomElement nodes = AddElement(tree, QStringLiteral("div"),
            { { "id", QStringLiteral("Nodes") }, { "class", QStringLiteral("NavTreeNodes") },
                { "style", QStringLiteral("display:block") } });

        // The target folder and the support files come first. If that fails, the step has already
        // set ResultCode, and no item is touched.
        const bool ready = Ftp ? PrepareFtp() : PrepareFolder();
        if (ready && !Cancelled) {
            // Shared by all top-level nodes, so their ids run on as node.1, node.2 and so forth.
            int counter = 1;
            for (const TOxExportSelNode& node : Selection) {
                if (Cancelled)
                    break;
                WriteSubtree(node, nodes, QStringLiteral("node"), 0, counter);
            }
            if (!Cancelled) {
                FillEmptyElements(html);
                // The tree page can only be written after the walk, once its nodes and links are
                // known. It has to be published before WriteImages, which moves to another
                // directory on the server.
                WriteFile(QStringLiteral("NavTree.htm"), FNavDoc.toByteArray(1));
                Publish(QStringLiteral("NavTree.htm"));
                // The walk has collected the icon numbers in use, so only those icons are
                // produced.
                if (!FImages.empty())
                    WriteImages();
            }
        }
    } catch (const EOxFtpError& error) {
        // Only an upload raises this far: the folder steps report their own.
        Error(OxSiteResultFtpCopy,
            GetLocalizedText(1038, QStringLiteral("Error copying files to FTP server.")) + QStringLiteral("\r\n")
                + QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        ResultCode = OxExportResultException;
    }
    // Reached after success, after a failed preparation and after the errors caught above, so the
    // connection is closed in these cases too.
    FImages.clear();
    if (Ftp && Ftp->Connected())
        Ftp->Disconnect();
    return ResultCode;
}

// Prepares an export to a local folder. An empty folder name sets the result code without showing
// a message.
bool TOxWebSiteWriter::PrepareFolder()
{
    const QString folder = OutputFolder.trimmed();
    if (folder.isEmpty()) {
        ResultCode = OxSiteResultMissing;
        return false;
    }
    // The trimmed name is stored back because WriteFile joins every file name to OutputFolder.
    OutputFolder = folder;
    if (!DirectoryExists(folder) && !ForceDirectories(folder))
        return Error(OxSiteResultFolder,
            GetLocalizedText(1033, QStringLiteral("Error creating folder \"%1\".")).arg(folder) + QStringLiteral("\r\n")
                + QString::fromLocal8Bit(strerror(errno)));
    return CopySupportFiles();
}

// Fills both lists with full paths and checks each file before anything is copied or uploaded, so
// a missing file is reported before the first one is transferred.
bool TOxWebSiteWriter::CollectSupportFiles(QStringList& pages, QStringList& buttons)
{
    if (SupportFolder.isEmpty() || !DirectoryExists(SupportFolder))
        return Error(OxSiteResultMissing,
            GetLocalizedText(1036, QStringLiteral("Error, folder \"%1\" not found. Try reinstalling Corvelle."))
                .arg(SupportFolder));
    for (const char* name : SupportPages)
        pages << JoinPath(SupportFolder, QString::fromLatin1(name));
    for (const char* name : ButtonImages)
        buttons << JoinPath(JoinPath(SupportFolder, Images), QString::fromLatin1(name));
    for (const QString& path : pages + buttons)
        if (!IsRegularFile(path))
            return Error(OxSiteResultMissing,
                GetLocalizedText(1037, QStringLiteral("Error, file \"%1\" not found. Try reinstalling Corvelle."))
                    .arg(path));
    return true;
}

// Fills the root and the images subfolder of a local site. The folder comes first because the
// buttons are written into it; a source that cannot be opened raises an exception instead of
// returning false.
bool TOxWebSiteWriter::CopySupportFiles()
{
    const QString images = JoinPath(OutputFolder, Images);
    if (!DirectoryExists(images) && !ForceDirectories(images))
        return Error(OxSiteResultFolder,
            GetLocalizedText(1033, QStringLiteral("Error creating folder \"%1\".")).arg(images) + QStringLiteral("\r\n")
                + QString::fromLocal8Bit(strerror(errno)));
    QStringList pages;
    QStringList buttons;
    if (!CollectSupportFiles(pages, buttons))
        return false;
    for (const QString& path : pages) {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            throw EOxException(source.errorString());
        WriteFile(QFileInfo(path).fileName(), source.readAll());
    }
    for (const QString& path : buttons) {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            throw EOxException(source.errorString());
        WriteFile(JoinPath(Images, QFileInfo(path).fileName()), source.readAll());
    }
    return true;
}

// Prepares an export to a server. Connecting and choosing the folder have separate handlers, so
// each failure gets its own code and message.
bool TOxWebSiteWriter::PrepareFtp()
{
    // A local folder is needed here as well: pages are written to it first and uploaded from
    // there.
    if (!DirectoryExists(OutputFolder) && !ForceDirectories(OutputFolder))
        return Error(OxSiteResultFolder, QString::fromLocal8Bit(strerror(errno)));
    try {
        Ftp->Connect(FtpHost, FtpPort, FtpUser.trimmed(), FtpPassword);
    } catch (const EOxFtpError& error) {
        return Error(OxSiteResultFtpConnect,
            GetLocalizedText(1034, QStringLiteral("Error connecting to FTP Server.")) + QStringLiteral("\r\n")
                + QString::fromUtf8(error.what()));
    }
    try {
        // The folder is created only when changing to it reports failure, so exporting again into
        // an existing site folder works.
        if (!Ftp->ChangeDirPath(FtpFolder))
            Ftp->MakeDirPath(FtpFolder);
    } catch (const EOxFtpError& error) {
        return Error(OxSiteResultFolder,
            GetLocalizedText(1035, QStringLiteral("Error creating folder \"%1\" on FTP server.")).arg(FtpFolder)
                + QStringLiteral("\r\n") + QString::fromUtf8(error.what()));
    }
    return UploadSupportFiles();
}

bool TOxWebSiteWriter::UploadSupportFiles()
{
    try {
        // With FtpFolder "www/site" this gives "www/site/images". An empty FtpFolder gives
        // "images" without a leading slash, which keeps the path relative to the login directory.
        const QString images = FtpFolder.isEmpty() ? Images : FtpFolder + QLatin1Char('/') + Images;
        if (!Ftp->ChangeDirPath(images))
            Ftp->MakeDirPath(images);
        QStringList pages;
        QStringList buttons;
        if (!CollectSupportFiles(pages, buttons))
            return false;
        if (!FtpFolder.isEmpty())
            Ftp->ChangeDir(FtpFolder);
        for (const QString& path : pages)
            Ftp->StoreFile(path, QFileInfo(path).fileName());
        Ftp->ChangeDir(Images);
        for (const QString& path : buttons)
            Ftp->StoreFile(path, QFileInfo(path).fileName());
        // Leaves the images directory again, because Publish stores pages under bare names in
        // whatever directory is current.
        Ftp->ChangeDirUp();
    } catch (const EOxFtpError& error) {
        return Error(OxSiteResultFtpCopy,
            GetLocalizedText(1038, QStringLiteral("Error copying files to FTP server.")) + QStringLiteral("\r\n")
                + QString::fromUtf8(error.what()));
    }
    return true;
}

// The name is relative to OutputFolder and may contain a subfolder, as with the button and icon
// images; that subfolder must already exist.
void TOxWebSiteWriter::WriteFile(const QString& name, const QByteArray& bytes)
{
    // Written beside and renamed: a failed run never leaves half a page
    // where an earlier export put a whole one.
    OxWriteWholeFile(JoinPath(OutputFolder, name), bytes);
}

// Moves a written file to the server; in a local export the file is already in place and nothing
// happens. The name must have no folder part, since it is also the remote name.
void TOxWebSiteWriter::Publish(const QString& name)
{
    if (!Ftp)
        return;
    const QString local = JoinPath(OutputFolder, name);
    try {
        Ftp->StoreFile(local, name);
    } catch (...) {
        // The local copy is removed on failure too, so the staging folder does not keep it. The
        // exception then travels up to ExportWebSite and ends the run.
        QFile::remove(local);
        throw;
    }
    QFile::remove(local);
}

// The counter gives each page, content file and attachment its own name whatever its caption is.
// With FileCounter at 4, the extension ".htm" yields "n5.htm".
QString TOxWebSiteWriter::NextName(const QString& extension)
{
    ++FileCounter;
    return QStringLiteral("n%1%2").arg(FileCounter).arg(extension);
}

// Writes one selected node and then its descendants, depth first. The counter is passed by
// reference because siblings number themselves from it; prefix and depth describe the parent's
// level.
void TOxWebSiteWriter::WriteSubtree(
    const TOxExportSelNode& node, QDomElement& container, const QString& prefix, int depth, int& counter)
{
    // A node that was not chosen leaves no trace, and its chosen descendants move up to its place.
    // With prefix "node" and counter 3, two chosen children become node.3 and node.4 at this same
    // depth.
    if (node.State == OxExportSelNotChosen) {
        for (const TOxExportSelNode& child : node.Children) {
            if (Cancelled)
                return;
            WriteSubtree(child, container, prefix, depth, counter);
        }
        return;
    }
    const QString id = prefix + QLatin1Char('.') + QString::number(counter);
    // Advanced before the node is written, so an item that is left out leaves a gap in the
    // numbers, and its id is not given to the next sibling.
    ++counter;
    // When an item cannot be shown, everything below it is skipped as well.
    if (!WriteNavNode(node, container, id, depth) || Cancelled)
        return;
    // In any other state only the node itself was chosen, so its children are not visited.
    if (node.State != OxExportSelSubtree && node.State != OxExportSelPartly)
        return;
    std::vector<TOxExportSelNode> loaded;
    // Points either to the selection's own children or to the loaded list. That list is declared
    // outside the block below because it has to live until the loop at the end has finished.
    const std::vector<TOxExportSelNode>* children = &node.Children;
    if (node.Children.empty() && node.State == OxExportSelSubtree) {
        // A chosen subtree the user never opened: its children as the tree
        // would list them, each chosen with its own subtree.
        std::shared_ptr<IOxCvItem> item = FindItem(node.Relship->GetToItemRQId());
        if (item && IsRepositoryItem(item))
            item = RepositoryRootOf(item);
        if (item && !IsClosedBelow(item)) {
            auto iterator = item->GetChildRelationships().GetIterator(OxNaturesHolding);
            for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
                const auto relship = iterator->GetCurrent();
                // Hidden relationships and the folders kept out of sites are dropped here, as
                // these children were not picked one by one.
                if (relship->GetHidden() || LeftOutOfSite(relship->GetToItemRQId().EntityId))
                    continue;
                TOxExportSelNode child;
                child.Text = relship->GetCaption();
                child.State = OxExportSelSubtree;
                child.Relship = relship;
                loaded.push_back(std::move(child));
            }
        }
        children = &loaded;
    }
    if (children->empty())
        return;
    // The last div in the container is the one WriteNavNode has just appended, so no other div may
    // be added to the container in between. For node.1 the new element gets the id node.1Nodes and
    // starts hidden until the node is expanded.
    QDomElement below = AddElement(container.lastChildElement(QStringLiteral("div")), QStringLiteral("div"),
        { { "id", id + QStringLiteral("Nodes") }, { "class", QStringLiteral("NavTreeNodes") },
            { "style", QStringLiteral("display:none") } });
    // Numbering restarts under each parent; the parent's id as prefix keeps the ids distinct, as
    // in node.1.1 and node.2.1.
    int childCounter = 1;
    for (const TOxExportSelNode& child : *children) {
        if (Cancelled)
            return;
        WriteSubtree(child, below, id, depth + 1, childCounter);
    }
}

// Adds the node's entry to the tree and writes the item's own file if it has none yet. Returns
// true only when the entry was added; WriteSubtree then relies on it being the container's last
// div.
bool TOxWebSiteWriter::WriteNavNode(
    const TOxExportSelNode& node, QDomElement& container, const QString& id, int depth)
{
    if (!node.Relship)
        return false;
    const QString caption = node.Relship->GetCaption();
    if (!Step(caption))
        return false;
    std::shared_ptr<IOxCvItem> item = FindItem(node.Relship->GetToItemRQId());
    // The tree entry for a repository describes its root item. That lookup can fail, so the null
    // test comes after it.
    if (item && IsRepositoryItem(item))
        item = RepositoryRootOf(item);
    if (!item) {
        Ask(OxExpImpErrorItemNotFound, FNoAskNotFound, QStringLiteral("Item \"%1\" not found."), caption);
        return false;
    }
    // Checked before anything is added to the tree, so the caption of a refused item does not
    // appear in the site.
    if (!CheckItemAccess(item, 1)) {
        Ask(OxExpImpErrorItemLeftOut, FNoAskAccess, QStringLiteral("Access denied to item \"%1\"."), caption);
        return false;
    }
    // Entries are nested inside their parents, so the margins add up: an entry at depth 3 sits 3em
    // in although its own margin is 1em.
    QDomElement div = AddElement(container, QStringLiteral("div"),
        { { "id", id }, { "class", QStringLiteral("NavTreeNode") },
            { "style", depth == 0 ? QStringLiteral("margin-left:0em") : QStringLiteral("margin-left:1em") } });
    const bool expands = !IsSpecialFolderId(item->GetId()) && item->GetItemType() != OxItemTypeDiscGroup
        && item->GetHasChildren();
    AddElement(div, QStringLiteral("img"),
        { { "id", id + QStringLiteral("ECBtn") }, { "class", QStringLiteral("NavTreeNodeECBtn") },
            { "src", expands ? QStringLiteral("images/btnExpand.bmp") : QStringLiteral("images/btnEmpty.bmp") },
            { "onClick", QStringLiteral("DoExpandCollapse(this)") } },
        QStringLiteral(" "));
    const qint32 image = ImageOf(item);
    // Noted for WriteImages, which creates the file that the src below refers to.
    FImages.insert(image);
    AddElement(div, QStringLiteral("img"),
        { { "id", id + QStringLiteral("Image") }, { "class", QStringLiteral("NavTreeNodeImage") },
            { "src", QStringLiteral("images/img%1.bmp").arg(image) }, { "alt", QStringLiteral("Icon for item") } },
        QStringLiteral(" "));
    // An item reached through several parents is written once, and the later entries link to the
    // same file. An item that gave no link is not recorded and is tried again at its next
    // occurrence.
    QString href = Links.GetHref(item->GetRQId());
    if (href.isEmpty()) {
        href = WriteItemPage(item, caption);
        if (!href.isEmpty())
            Links.SetHref(item->GetRQId(), href);
    }
    // Items without a page, such as folders, appear as plain text; the others open in the frame or
    // window named CvMainView.
    if (href.isEmpty())
        AddElement(div, QStringLiteral("span"), { { "class", QStringLiteral("NavTreeNodeText") } }, caption);
    else
        AddElement(div, QStringLiteral("a"),
            { { "href", href }, { "class", QStringLiteral("NavTreeNodeUrl") },
                { "target", QStringLiteral("CvMainView") } },
            caption);
    return true;
}

// Returns the link for the item, or an empty string when it has nothing to open. Kinds not listed
// here appear in the tree by caption only.
QString TOxWebSiteWriter::WriteItemPage(const std::shared_ptr<IOxCvItem>& item, const QString& caption)
{
    switch (item->GetItemType()) {
    case OxItemTypeFile:
        return WriteFileItem(item);
    case OxItemTypeNote:
        return WriteNotePage(item, caption);
    case OxItemTypeTask:
        return WriteTaskPage(item, caption);
    case OxItemTypeEmail:
        return WriteEmailPage(item, caption);
    default:
        return {};
    }
}

// Writes the stored content unchanged as a separate file and returns its name, which is also its
// link because pages and content lie in the same folder.
QString TOxWebSiteWriter::WriteContent(const std::shared_ptr<IOxCvItem>& item)
{
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
    const QString name = NextName(SafeExtension(document ? document->GetContentFileExtn() : QString()));
    WriteFile(name, ContentOf(item));
    Publish(name);
    return name;
}

// Tries three sources in turn: the content stored in the item, a copy of the local file its
// address names, and finally the address itself as a link.
QString TOxWebSiteWriter::WriteFileItem(const std::shared_ptr<IOxCvItem>& item)
{
    if (HoldsContent(item))
        return WriteContent(item);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    const QString url = file ? file->GetUrl().trimmed() : QString();
    if (url.isEmpty())
        return {};
    const QString path = url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive) ? UrlToFilePath(url) : url;
    // The leading slash keeps relative paths from being resolved against the current directory of
    // the program.
    if (path.startsWith(QLatin1Char('/')) && IsRegularFile(path)) {
        QFile source(path);
        if (source.open(QIODevice::ReadOnly)) {
            const QString name = NextName(SafeExtension(QFileInfo(path).suffix()));
            WriteFile(name, source.readAll());
            Publish(name);
            return name;
        }
    }
    if (path.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return IsSafeLink(url) ? url : QString();
}

// Writes the embedded files of an item and returns the markup linking to them, or an empty string
// if there are none. The files are created as a side effect, so it should be called once per page.
QString TOxWebSiteWriter::AttachmentLines(const std::shared_ptr<IOxCvItem>& item)
{
    QStringList lines;
    auto iterator = item->GetChildRelationships().GetIterator(OxNaturesEmbedding);
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        const auto relship = iterator->GetCurrent();
        const auto child = FindItem(relship->GetToItemRQId());
        // Embedded items of other kinds are passed over, as are files that hold no content of
        // their own.
        if (!child || child->GetItemType() != OxItemTypeFile || !HoldsContent(child))
            continue;
        // On cancel, the links gathered so far are still returned and the calling page is
        // completed; the walk stops afterwards.
        if (!Step(relship->GetCaption()))
            break;
        const QString name = WriteContent(child);
        const qint32 image = ImageOf(child);
        FImages.insert(image);
        // The number fills the first placeholder on its own; name and caption then go in together,
        // so a "%3" inside the caption stays as it is.
        lines << QStringLiteral("<img src=\"images/img%1.bmp\" alt=\"Icon for attachment\"/>&nbsp;<a href=\"%2\" "
                                "target=\"_blank\">%3</a> ")
                     .arg(image)
                     .arg(name, HtmlEncode(relship->GetCaption()));
    }
    return lines.join(QStringLiteral("<br/>\n"));
}

QString TOxWebSiteWriter::WriteNotePage(const std::shared_ptr<IOxCvItem>& item, const QString& caption)
{
    auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(item);
    if (!note)
        return {};
    // A note that cannot be converted returns before a file name is taken or an attachment
    // written, and its tree entry stays plain text.
    const TOxNoteContentHtml content = OxNoteContentToHtml(ContentOf(item), note->GetNoteFormat());
    if (!content.Ok)
        return {};
    const QString name = NextName(QStringLiteral(".htm"));
    const QString attachments = AttachmentLines(item);
    QString page = QStringLiteral("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                  "charset=UTF-8\"/>\n<title>%1</title>\n</head>\n<body>\n")
                       .arg(HtmlEncode(caption));
    if (!attachments.isEmpty())
        page += QString::fromLatin1(TableStart)
            + QStringLiteral("<tr style=\"font-family: Tahoma,Helvetica,Arial; font-size:x-small\">"
                             "<td width=\"150\" align=\"left\" valign=\"top\" style=\"font-weight:bold\">")
            + HtmlEncode(GetLocalizedText(1315, QStringLiteral("Attachments"))) + QStringLiteral(":</td><td>")
            + attachments
            + QStringLiteral("</td></tr></table><br/><hr color=\"#000000\" size=\"2\" width=\"100%\"/><br/>\n");
    // A note may have come in a bundlet from anyone: the site runs none of its scripts.
    page += OxSanitizeHtml(content.Html);
    page += QStringLiteral("\n</body>\n</html>\n");
    WriteFile(name, page.toUtf8());
    Publish(name);
    return name;
}

// Builds a two-column table of the task's fields. Text fields are encoded row by row because Row
// inserts its values as markup.
QString TOxWebSiteWriter::WriteTaskPage(const std::shared_ptr<IOxCvItem>& item, const QString& caption)
{
    auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(item);
    if (!task)
        return {};
    const QString kind = QStringLiteral("Task");
    QString rows;
    rows += Row(kind, GetLocalizedText(317, QStringLiteral("Name:")), HtmlEncode(caption));
    // A missing date leaves the cell empty but keeps the row.
    rows += Row(kind, GetLocalizedText(1158, QStringLiteral("Start date:")),
        task->GetStartDate().IsNull() ? QString() : HtmlEncode(FormatDateTime(QStringLiteral("ddddd"), task->GetStartDate())));
    rows += Row(kind, GetLocalizedText(1159, QStringLiteral("Finish date:")),
        task->GetFinishDate().IsNull() ? QString() : HtmlEncode(FormatDateTime(QStringLiteral("ddddd"), task->GetFinishDate())));
    rows += Row(kind, GetLocalizedText(1160, QStringLiteral("Status:")), HtmlEncode(GetTaskStatusText(task->GetStatus())));
    rows += Row(kind, GetLocalizedText(1161, QStringLiteral("% Complete:")), QString::number(task->GetPercentCmpl()));
    rows += Row(kind, GetLocalizedText(1162, QStringLiteral("Priority:")),
        HtmlEncode(GetTaskPriorityText(task->GetPriority())));
    rows += Row(kind, GetLocalizedText(1163, QStringLiteral("Owner:")), HtmlEncode(task->GetTaskOwnerName()));
    rows += Row(kind, GetLocalizedText(378, QStringLiteral("Description:")), HtmlEncode(item->GetDescrip()));
    // The row appears only if the hook is set and finds an alarm whose active flag is on. The
    // alarm time is held in UTC and shown in local time.
    if (OxSiteHooks().TaskReminder) {
        const auto alarm = OxSiteHooks().TaskReminder(item->GetRQId());
        if (alarm && (alarm->GetAlarmFlags() & OxAlarmFlagActive) != 0)
            rows += Row(kind, GetLocalizedText(1171, QStringLiteral("Reminder:")),
                HtmlEncode(FormatDateTime(QStringLiteral("c"), UtcToLocal(alarm->GetAlarmTime()))));
    }
    if (const auto recurrence = GetRecurrenceExtn(item))
        rows += Row(kind, GetLocalizedText(1166, QStringLiteral("Recurrence")) + QLatin1Char(':'),
            HtmlEncode(GetRecurrenceDescription(recurrence)));
    const QString attachments = AttachmentLines(item);
    // The lines are already markup with encoded captions, so they go into the row as they are;
    // encoding them again would show the tags as text.
    if (!attachments.isEmpty())
        rows += Row(kind, GetLocalizedText(1315, QStringLiteral("Attachments")) + QLatin1Char(':'), attachments);
    const QString name = NextName(QStringLiteral(".htm"));
    const QString page = QString::fromLatin1(PageHead) + QStringLiteral("</head>\n<body>\n")
        + QString::fromLatin1(TableStart) + rows + QStringLiteral("</table>\n</body>\n</html>\n");
    WriteFile(name, page.toUtf8());
    Publish(name);
    return name;
}

// Builds the header rows, a button that opens the original message, and the body below the table.
// The message is written as its own file in addition to this page.
QString TOxWebSiteWriter::WriteEmailPage(const std::shared_ptr<IOxCvItem>& item, const QString& caption)
{
    auto email = std::dynamic_pointer_cast<IOxCvEmailItem>(item);
    if (!email)
        return {};
    const QString kind = QStringLiteral("Email");
    QString rows;
    rows += Row(kind, GetLocalizedText(1712, QStringLiteral("From")) + QLatin1Char(':'), HtmlEncode(email->GetFromRaw()));
    // The time is held in UTC and shown in local time; a message without one shows the word for
    // unknown.
    const TOxDateTime sent = email->GetSendTimeStamp();
    rows += Row(kind, GetLocalizedText(1710, QStringLiteral("Sent")) + QLatin1Char(':'),
        HtmlEncode(sent.IsNull() ? GetLocalizedText(357, QStringLiteral("Unknown"))
                                 : FormatDateTime(QStringLiteral("c"), UtcToLocal(sent))));
    rows += Row(kind, GetLocalizedText(1713, QStringLiteral("To")) + QLatin1Char(':'), HtmlEncode(email->GetToRaw()));
    rows += Row(kind, GetLocalizedText(1714, QStringLiteral("CC")) + QLatin1Char(':'), HtmlEncode(email->GetCCRaw()));
    // The To and CC rows appear even when empty, but this one only when there is something to
    // show.
    if (!email->GetBCCRaw().isEmpty())
        rows += Row(kind, GetLocalizedText(1715, QStringLiteral("BCC")) + QLatin1Char(':'), HtmlEncode(email->GetBCCRaw()));
    // The value 1 gets no row; any other value is spelled out.
    if (email->GetImportance() != 1)
        rows += Row(kind, GetLocalizedText(1716, QStringLiteral("Importance")) + QLatin1Char(':'),
            HtmlEncode(GetImportanceText(email->GetImportance())));
    rows += Row(kind, GetLocalizedText(161, QStringLiteral("Subject")) + QLatin1Char(':'), HtmlEncode(caption));
    const QString attachments = AttachmentLines(item);
    if (!attachments.isEmpty())
        rows += Row(kind, GetLocalizedText(1315, QStringLiteral("Attachments")) + QLatin1Char(':'), attachments);
    QString body;
    // Without content there is no original to open and no body to decode, so the page consists of
    // the header rows alone.
    if (HoldsContent(item)) {
        const QString message = WriteContent(item);
        rows += QStringLiteral("<tr><td colspan=\"2\">&nbsp;</td></tr>\n");
        rows += QStringLiteral("<tr><td colspan=\"2\" align=\"center\"><a><button type=\"button\" "
                               "onClick=\"NavigateTo('%1', '_blank')\">%2</button></a></td></tr>\n")
                    .arg(message, HtmlEncode(GetLocalizedText(1031, QStringLiteral("View original message"))));
        QString contentType;
        QString charset;
        QByteArray bytes;
        // A body that cannot be extracted does not stop the export: the page is written with an
        // empty body, and the button still leads to the original message.
        try {
            email->GetBodyText(contentType, charset, bytes);
        } catch (const std::exception&) {
            bytes.clear();
        }
        // Without a charset the bytes are read as iso-8859-1. The same reading is the fallback
        // when the decoder does not know the name, so an odd charset yields some wrong characters
        // instead of no text.
        QStringDecoder decoder(charset.isEmpty() ? "iso-8859-1" : charset.toLatin1().constData());
        const QString text = decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
        // The message came from outside: its HTML goes into the site without anything that runs.
        body = contentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0
            ? OxSanitizeHtml(text)
            : TextToHtml(text, false, false, false, 8, QString(), QStringLiteral("font-family: Courier New"));
    }
    const QString name = NextName(QStringLiteral(".htm"));
    // The script is loaded for the NavigateTo call in the button above.
    const QString page = QString::fromLatin1(PageHead)
        + QStringLiteral("<script language=\"javascript\" src=\"NavTree.js\"></script>\n</head>\n<body>\n")
        + QString::fromLatin1(TableStart) + rows + QStringLiteral("</table>\n<br/><br/>\n") + body
        + QStringLiteral("\n</body>\n</html>\n");
    WriteFile(name, page.toUtf8());
    Publish(name);
    return name;
}

// Draws the icons the walk has noted and stores them in the images folder. It runs last because it
// needs the complete set; the caller ignores the result, so failures count through ResultCode.
bool TOxWebSiteWriter::WriteImages()
{
    if (Ftp) {
        try {
            Ftp->ChangeDir(Images);
        } catch (const EOxFtpError& error) {
            return Error(OxSiteResultFtpImages,
                GetLocalizedText(1039, QStringLiteral("Error changing directory on FTP server to \"%1\"."))
                    .arg(Images)
                    + QStringLiteral("\r\n") + QString::fromUtf8(error.what()));
        }
    }
    // In an upload run the support files went straight to the server, so the local images folder
    // may not exist yet.
    const QString folder = JoinPath(OutputFolder, Images);
    if (!DirectoryExists(folder) && !ForceDirectories(folder))
        return Error(OxSiteResultFolder,
            GetLocalizedText(1033, QStringLiteral("Error creating folder \"%1\".")).arg(folder) + QStringLiteral("\r\n")
                + QString::fromLocal8Bit(strerror(errno)));
    const auto& draw = OxSiteHooks().ImageBitmap;
    for (const qint32 index : FImages) {
        // This name has to match the src that WriteNavNode and AttachmentLines write into the
        // pages.
        const QString name = QStringLiteral("img%1.bmp").arg(index);
        // Without a hook, or when it draws nothing for this number, no file is made and the export
        // goes on.
        const QByteArray bitmap = draw ? draw(index) : QByteArray();
        if (bitmap.isEmpty())
            continue;
        WriteFile(JoinPath(Images, name), bitmap);
        // Publish does not fit here: it uses one name for both sides, while the local file lies in
        // the images folder and the server is already in that directory, so the remote name must
        // be bare.
        if (Ftp) {
            const QString local = JoinPath(folder, name);
            try {
                Ftp->StoreFile(local, name);
            } catch (const EOxFtpError& error) {
                QFile::remove(local);
                // Returning here leaves the server in the images directory; ExportWebSite
                // disconnects next, so nothing depends on it.
                return Error(OxSiteResultFtpCopy,
                    GetLocalizedText(1038, QStringLiteral("Error copying files to FTP server.")) + QStringLiteral("\r\n")
                        + QString::fromUtf8(error.what()));
            }
            QFile::remove(local);
        }
    }
    if (Ftp)
        Ftp->ChangeDirUp();
    return true;
}
