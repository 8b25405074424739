/*
 * Turns web pages, clipped HTML and files into file items, with HTML pages kept as one MHT
 * archive. Snapshots and clippings get their bytes first, then go through CreateCapturedFileItem,
 * which has MakeMhtArchive build the archive, makes the item and lets StoreArchive fill and commit
 * it. LoadItemContent works on an existing item instead and either stores the bytes as they are or
 * takes the same archive path through StoreHtmlAsMht. While an archive is built on the UI thread,
 * RunGenerator shares FProgress and FIgnoreDownloadErrors with the progress and error callbacks.
 */
#include "OxDataModule.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxStreams.h"
#include "OxUCvFileItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUExceptions.h"
#include "OxUHttpFetch.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

constexpr int OxCmdErrFileNotFound = 102;
constexpr int OxCmdErrDownload = 400;

// Gives null both for a null item and for an item that is no file item, so callers need one test
// for the two cases. The pointer is borrowed: it lives only as long as the shared item.
IOxCvFileItem* AsFile(const std::shared_ptr<IOxCvItem>& item)
{
    return item ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
}

// Bytes as characters one for one, so tags are found and text is put in
// without touching the page's own encoding.
QString BytesAsText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// Reverses BytesAsText without loss only while each character is below 256. Text to be put into a
// page must therefore be made UTF-8 and passed through BytesAsText first; a raw character such as
// U+20AC would be lost here.
QByteArray TextAsBytes(const QString& text)
{
    return text.toLatin1();
}

// Judges by the end of the file name alone and ignores case, so INDEX.HTM passes whatever the file
// holds.
bool IsLocalHtmlExtension(const QString& path)
{
    static const QStringList html { QStringLiteral(".htm"), QStringLiteral(".html"), QStringLiteral(".shtm"),
        QStringLiteral(".asp") };
    const QString name = QFileInfo(path).fileName();
    for (const QString& extension : html)
        if (name.endsWith(extension, Qt::CaseInsensitive))
            return true;
    return false;
}

// The first 200 bytes say whether a text is HTML; a UTF-16 text is read as
// Unicode.
bool LooksLikeHtml(const QByteArray& bytes)
{
    // The cut is in bytes, so a UTF-16 text is judged on fewer characters: 200 bytes less the 2 of
    // the mark leave 99 characters. An html tag that starts later than that is not seen.
    QByteArray head = bytes.left(200);
    if (head.size() < 2)
        return false;
    QString text;
    if (head.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(head.mid(3));
    } else if (head.startsWith("\xFF\xFE")) {
        head.remove(0, 2);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(head.constData()), head.size() / 2);
    } else if (head.startsWith("\xFE\xFF")) {
        // Big-endian pairs are swapped in place, as fromUtf16 without a mark reads the machine's
        // own order. The bound i + 1 leaves an odd last byte alone.
        head.remove(0, 2);
        for (qsizetype i = 0; i + 1 < head.size(); i += 2)
            std::swap(head[i], head[i + 1]);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(head.constData()), head.size() / 2);
    } else {
        text = QString::fromLatin1(head);
    }
    // Only ASCII letters are lowered, which is enough to find the tag in whatever case it was
    // written.
    for (QChar& c : text)
        if (c.unicode() < 128)
            c = c.toLower();
    return text.contains(QLatin1String("<html"));
}

// A UTF-16 page becomes UTF-8 for the archive; other bytes stay as they are.
QByteArray PageBytes(const QByteArray& bytes)
{
    // The mark is skipped and not carried into the result: 10 bytes that begin with it give (10 -
    // 2) / 2 = 4 characters. An odd last byte is dropped by the division.
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            .toUtf8();
    if (bytes.startsWith("\xFE\xFF")) {
        QByteArray swapped = bytes.mid(2);
        for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(swapped.constData()), swapped.size() / 2).toUtf8();
    }
    return bytes;
}

// The fetch of a web address with the item's credentials; new ones the
// user gave come back in userName and password.
bool FetchUrl(const QString& url, QString& userName, QString& password, const QString& caFile, QString& contentType,
    QByteArray& body, bool& gotNewCredentials)
{
    // Fills one request from the caller's values and runs it. Without a credentials manager no
    // proxy name, callback or prompt is set here, and the request goes out with just the user name
    // and password passed in.
    TOxHttpGetParams params;
    params.Url = url;
    params.UserName = userName;
    params.Password = password;
    params.CaFile = caFile;
    if (TOxNetCredentialsMgr* credentials = TOxNetCredentialsMgr::Instance()) {
        params.ProxyUserName = credentials->GetProxyUserName();
        params.ProxyPassword = credentials->GetProxyPassword();
        params.OnProxyCredentials = &OxProxyCredentialsCallback;
        // The lambda holds references to the caller's variables, so it is valid only during the
        // HttpGetToString call below. It writes to them only when credentials were given, so a
        // refused prompt leaves the old name and password in place.
        params.OnServerCredentials = [&](const QString& address, QString& name, QString& secret, bool prompt,
                                         void* data, bool& remember, void* owner) {
            const bool given = OxServerCredentialsCallback(address, name, secret, prompt, data, remember, owner);
            if (given) {
                userName = name;
                password = secret;
                gotNewCredentials = true;
            }
            return given;
        };
        params.ServerPrompt = true;
        params.ProxyPrompt = true;
    }
    return HttpGetToString(params, contentType, body);
}

} // namespace

// Puts a C before the id, so OXHIGHLIGHT3 becomes COXHIGHLIGHT3 and no longer starts with the
// OXHIGHLIGHT prefix. Matching ignores case, while the replacement is written in the fixed case of
// the table. The forms cover an id without quotes, with double quotes and with single quotes;
// forms and replacements must stay in the same order, as one index serves both.
QString TOxDocCmdH::NeutraliseHighlightIds(const QString& html)
{
    static const QString forms[3] = { QStringLiteral("<span id=OXHIGHLIGHT"), QStringLiteral("<span id=\"OXHIGHLIGHT"),
        QStringLiteral("<span id='OXHIGHLIGHT") };
    static const QString replacements[3] = { QStringLiteral("<span id=COXHIGHLIGHT"),
        QStringLiteral("<span id=\"COXHIGHLIGHT"), QStringLiteral("<span id='COXHIGHLIGHT") };
    QString result;
    qsizetype position = 0;
    while (true) {
        // The first form found anywhere ahead is taken, in the order of the forms.
        int form = -1;
        qsizetype at = -1;
        for (int i = 0; i < 3 && form < 0; ++i) {
            at = html.indexOf(forms[i], position, Qt::CaseInsensitive);
            if (at >= 0)
                form = i;
        }
        if (form < 0)
            break;
        result += html.mid(position, at - position);
        result += replacements[form];
        // The search goes on behind the matched text, so each round moves forward and the loop
        // ends. Whatever followed the prefix, such as a number, is copied by the next round or by
        // the last append.
        position = at + forms[form].size();
    }
    result += html.mid(position);
    return result;
}

// Only a holding relationship needs a caption unique among the parent's held children; for other
// natures the caption is passed on unchanged.
void TOxDocCmdH::CreateFileItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
    const QString& url)
{
    CreateFileItemAsCaptioned(parent,
        nature == OxNatureHolding ? MakeChildCaptionUnique(*parent, caption, OxNaturesHolding, nullptr) : caption,
        item, relationship, nature, url);
}

// Takes the caption exactly as given, so a caller that needs a unique one must see to it
// beforehand. With facts the url is set as a local file together with its known file data, without
// them as a plain address. Nothing is committed here.
void TOxDocCmdH::CreateFileItemAsCaptioned(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
    const QString& url, const TOxFileStat* facts)
{
    item.reset();
    relationship.reset();
    // Set while the new item's reports are held: it is queued new, and they
    // would change nothing.
    CreateChildItemOfType(OxItemTypeFile, parent, caption, item, relationship, nature, {}, {}, [&](IOxCvItem& created) {
        IOxCvFileItem* file = created.AsFileItem();
        if (facts)
            file->SetLocalFile(url, *facts);
        else
            file->SetUrl(url);
        // Read back from the item rather than taken from the parameter, so the resolved address
        // starts out equal to what the item reports as its address.
        file->SetResolvedUrl(file->GetUrl());
    });
    // The browsing flags come from the parent page, else Flash shown, as for
    // every new file item (CreateChildItemOfType).
    if (TemplateItem) {
        // The item exists by now and its creation callback is over, so its change reports have to
        // be held again while the flags are copied.
        TOxHeldChangeReports reports(*item);
        CopyItemCAttribs(item, TemplateItem);
    }
}

// Finds a caption in steps: the one given, the title of the downloaded page, a title made from the
// address, and last the localized "New File". The download is tried only when the caption is empty
// and there is an address, so passing a caption spares a network request. The result is made
// unique among the held children whatever the nature.
void TOxDocCmdH::CreateFileItemForUrl(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, quint8 nature,
    const QString& url)
{
    QString chosen = caption;
    if (chosen.isEmpty() && !url.isEmpty())
        chosen = DownloadPageTitle(url);
    if (chosen.isEmpty() && !url.isEmpty())
        chosen = UrlToTitle(url);
    if (chosen.isEmpty())
        chosen = GetLocalizedText(126, QStringLiteral("New File"));
    chosen = MakeChildCaptionUnique(*parent, chosen, OxNaturesHolding, nullptr);
    CreateFileItem(parent, chosen, item, relationship, nature, url);
}

void TOxDocCmdH::NewWebDocumentItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, const QString& url)
{
    CreateFileItemForUrl(parent, caption, item, relationship, OxNatureHolding, url);
}

// Returns false only when the archive was not made, for instance after a cancel; item and
// relationship are then null. Errors in creating or storing the item are thrown on to the caller.
// The caption given here also serves as the citation title, before it is made unique for the item.
bool TOxDocCmdH::CreateCapturedFileItem(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& html,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, bool noCitation,
    const QString& author, const QString& url, const QString& contentLocation, const QString& caption)
{
    item.reset();
    relationship.reset();
    // The archive comes first: a cancelled capture makes no item at all.
    TOxCapturedArchive archive;
    if (!MakeMhtArchive(html, contentLocation, noCitation, author, caption, url, QString(), QString(), archive))
        return false;
    try {
        CreateFileItemForUrl(parent, caption, item, relationship, OxNatureHolding, url);
        StoreArchive(item, archive, url, true);
    } catch (...) {
        // The item may already hang under the parent when storing fails. Erasing the relationship
        // takes it out again, and the outputs are cleared so that the caller does not go on with a
        // half-filled item.
        if (relationship)
            relationship->Erase();
        item.reset();
        relationship.reset();
        throw;
    }
    return true;
}

// Runs generate and tells whether it ran to its end without a cancel. Off the UI thread, or
// without forms, it runs directly with no progress and no error handler set, so no dialog is
// opened from a worker thread. Otherwise the callbacks are set before the run, which takes place
// inside the progress window.
bool TOxDocCmdH::RunGenerator(TOxMimeHtmlWriter& generator, const std::function<void()>& generate)
{
    if (!OnUiThread() || !OxDocForms()) {
        generate();
        return !generator.Cancelled();
    }
    generator.OnError
        = [this](TOxMimeHtmlWriter& sender, TOxMimeHtmlGenError error, const QString& message, bool& cancel) {
              if (error == mhgErrLoading)
                  DownloadError(sender, message, cancel);
          };
    // Called during generation to move the bar and to ask whether to go on; setting proceed to
    // false passes the user's cancel to the generator.
    generator.OnProgress = [this](void*, int, int done, int total, const QString& text, bool& proceed) {
        if (!FProgress)
            return;
        FProgress->SetCaption(text);
        // A small total is raised to 1000, so early steps do not fill the bar: 30 of 50 shows as 3
        // percent, not 60. The total can grow as more files are found, so the bar is moved only if
        // the new percentage is not lower: with 300 of 1000 shown, a report of 250 of 1000 is
        // passed over.
        total = qMax(total, 1000);
        const int shown = FProgress->Maximum() > 0 ? FProgress->Position() * 100 / FProgress->Maximum() : 0;
        if (done * 100 / total >= shown)
            FProgress->SetProgress(done, total);
        proceed = !FProgress->Cancelled();
    };
    // Reset for each run, so an "All" answer holds for one capture and not for the next.
    FIgnoreDownloadErrors = false;
    bool cancelled = false;
    // FProgress points to an object that belongs to the progress window. The destructor clears it
    // on each way out, exceptions included, so no dangling pointer stays behind.
    struct TClear {
        IOxDocProgress*& Progress;
        ~TClear() { Progress = nullptr; }
    } clear { FProgress };
    OxDocForms()->ExecuteWithProgress(
        [&](IOxDocProgress& progress) {
            FProgress = &progress;
            generate();
            if (!generator.Cancelled())
                progress.Complete();
        },
        [&] { cancelled = true; });
    // A cancel can come from the progress window or from the generator itself, for instance after
    // "Abort" in DownloadError, so both are asked.
    return !cancelled && !generator.Cancelled();
}

// Asks the user about one file that could not be loaded. Closing the dialog counts as "Abort";
// "Ignore" changes nothing, so the next failing file asks again; "All" silences the rest of the
// run.
void TOxDocCmdH::DownloadError(TOxMimeHtmlWriter&, const QString& address, bool& cancel)
{
    if (FIgnoreDownloadErrors)
        return;
    const QString text = GetLocalizedText(128,
                             QStringLiteral("An error occurred downloading a file referenced by the webpage.\r\n"
                                            "This may be because the file no longer exists on the server, or is "
                                            "inaccessable.\r\n"
                                            "Ignoring this error usually does not significantly impair the "
                                            "appearance of the web page when viewed.\r\n"
                                            "Click \"Abort\" to cancel this operation, \"Ignore\" to skip this "
                                            "file,\r\nor \"All\" to ignore further errors in this operation."))
        + QStringLiteral("\r\n") + address;
    const int answer = OxMessageDlg(text, mtInformation, mbAbort | mbIgnore | mbAll);
    if (answer == mrAbort || answer == mrCancel)
        cancel = true;
    else if (answer == mrAll)
        FIgnoreDownloadErrors = true;
}

// Replaces the content of an existing file item by an archive of the page, using the item's own
// stored credentials for the files the page refers to. It returns false for an item that is no
// file, or when the archive was not made; the item is then unchanged.
bool TOxDocCmdH::StoreHtmlAsMht(const std::shared_ptr<IOxCvItem>& item, const QString& contentLocation, bool noCitation,
    const QString& author, const QString& caption, const QByteArray& html, const QString& url)
{
    IOxCvFileItem* file = AsFile(item);
    if (!file)
        return false;
    TOxCapturedArchive archive;
    if (!MakeMhtArchive(html, contentLocation, noCitation, author, caption, url, file->GetAuthUserName(),
            file->GetAuthPassword(), archive))
        return false;
    StoreArchive(item, archive, url);
    return true;
}

// Builds the archive in memory only and touches no item, so callers can drop a cancelled one
// without undoing anything. The page is handled as text with one character for each byte, and
// everything inserted has to be in that same form. On false archive.Bytes is not set, though
// CaptureTime already is.
bool TOxDocCmdH::MakeMhtArchive(const QByteArray& html, const QString& contentLocation, bool noCitation,
    const QString& author, const QString& caption, const QString& url, const QString& userName, const QString& password,
    TOxCapturedArchive& archive)
{
    QString text = BytesAsText(html);
    QString href;
    int basePos = 0;
    // A page without a base address gets the folder of its own url as one, so its relative links
    // still lead somewhere once it is stored apart from its site. A base the page brings itself is
    // kept.
    if (!GetHtmlBaseHref(text, href, basePos) && !url.isEmpty()) {
        const QString folder = ExtractUrlFolder(url);
        if (!folder.isEmpty())
            InsertHtmlBaseTag(text, QStringLiteral("href=\"") + BytesAsText(folder.toUtf8()) + QLatin1Char('"'));
    }
    // Taken once and handed on in the archive, so the citation's dates and the item's dates agree
    // however long the downloads take.
    archive.CaptureTime = CurrentTime();
    const QDateTime& captureTime = archive.CaptureTime;
    // A new id for each capture marks the citation's block, so two citations never share one.
    const QString marker
        = QStringLiteral("OXREFERENCEID::") + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    if (!noCitation) {
        // Only "above" and "below", in whatever case, add a citation; another value or a missing
        // builder leaves the page as it is.
        const QString where = Setting(QStringLiteral("AddCitationToNewlyClippedTopic"));
        const bool above = where.compare(QLatin1String("above"), Qt::CaseInsensitive) == 0;
        const bool below = where.compare(QLatin1String("below"), Qt::CaseInsensitive) == 0;
        if ((above || below) && CitationBuilder) {
            TOxCitationRequest request;
            request.DivId = marker;
            request.Url = url;
            request.PublicationDate = TOxDateTime::FromDateTime(captureTime);
            request.AccessDate = request.PublicationDate;
            request.Title = caption;
            request.Author = author;
            const QString citation = CitationBuilder->BuildCitationHtml(request);
            if (above) {
                const QString inserted = BytesAsText((citation + QStringLiteral("<br />")).toUtf8());
                // The citation goes right behind the end of the opening body tag, past its
                // attributes. A page without a body tag, as clippings may be, gets it at the very
                // start.
                const int body = FindHtmlTagPos(text, QStringLiteral("body"), 1);
                const qsizetype close = body > 0 ? text.indexOf(QLatin1Char('>'), OxPosToIndex(body)) : -1;
                text.insert(close >= 0 ? close + 1 : 0, inserted);
            } else {
                const QString inserted = BytesAsText((QStringLiteral("<br />") + citation).toUtf8());
                // Placed just before the closing body tag, or at the end of the text when there is
                // none.
                const int end = FindHtmlTagPos(text, QStringLiteral("/body"), 1);
                text.insert(end > 0 ? OxPosToIndex(end) : text.size(), inserted);
            }
        }
    }
    // The archive is made first: a cancelled or failed capture changes nothing.
    TOxMimeHtmlGenerator2 generator;
    generator.From
        = QStringLiteral("<Saved by %1 version %2>")
              .arg(DM1() ? DM1()->ProductName : QStringLiteral("Corvelle"), DM1() ? DM1()->ProductVersion : QString());
    generator.Url = contentLocation;
    generator.BaseUrl = url;
    generator.DefaultCharset = QStringLiteral("utf-8");
    generator.UserName = userName;
    generator.Password = password;
    generator.CaFile = CaFile;
    if (TOxNetCredentialsMgr* credentials = TOxNetCredentialsMgr::Instance()) {
        generator.ProxyUserName = credentials->GetProxyUserName();
        generator.ProxyPassword = credentials->GetProxyPassword();
        // Called when a server asks for a login during generation. The manager is looked up again
        // instead of captured, and a missing one counts as a refusal. The remember answer is not
        // used any further here.
        generator.OnServerAuthenticate = [](TOxMimeHtmlWriter&, const QString& address, QString& name,
                                             QString& secret) {
            bool remember = false;
            TOxNetCredentialsMgr* manager = TOxNetCredentialsMgr::Instance();
            return manager && manager->PromptForServerCredentials(address, name, secret, false, remember, nullptr);
        };
        generator.OnProxyAuthenticate = [](TOxMimeHtmlWriter&, const QString& address, QString& name, QString& secret) {
            bool remember = false;
            TOxNetCredentialsMgr* manager = TOxNetCredentialsMgr::Instance();
            return manager && manager->PromptForProxyCredentials(address, name, secret, false, remember, nullptr);
        };
    }
    TOxMemoryStream stream;
    const QByteArray page = TextAsBytes(text);
    if (!RunGenerator(generator, [&] { generator.Generate(stream, page); }))
        return false;
    // Makes a copy with an explicit length, since the stream's memory goes away with the stream
    // and the archive may contain zero bytes.
    archive.Bytes = QByteArray(stream.Memory(), qsizetype(stream.GetSize()));
    return true;
}

// Fills the item from a finished archive and commits. The content now lives in the item, so the
// address moves to the source url, and Url and ResolvedUrl are emptied. The item must be a file
// item, which callers make sure of beforehand. The commit comes last, so that content and dates
// are saved together.
void TOxDocCmdH::StoreArchive(
    const std::shared_ptr<IOxCvItem>& item, const TOxCapturedArchive& archive, const QString& url, bool newItem)
{
    IOxCvFileItem* file = AsFile(item);
    const TOxDateTime time = TOxDateTime::FromDateTime(archive.CaptureTime);
    file->SetSourceUrl(url);
    file->SetUrl(QString());
    file->SetResolvedUrl(QString());
    file->SetContentFileExtn(QStringLiteral("mht"));
    file->SetIsContentStored(true);
    file->SetContentFromString(archive.Bytes);
    item->SetLastModified(time);
    file->SetFileLastModified(time);
    file->SetFileLastAccessed(time);
    // A new item is created with its capture, in the same commit.
    if (newItem)
        file->SetFileCreatedDate(time);
    CommitContextUpdates(item->GetAllReposContext());
}

// Loads content into an existing item. Non-empty data is used as it is, with location naming only
// its source; otherwise location is read from disk or fetched. A contentKind of 1 means HTML to be
// archived, 2 lets the bytes decide, and other values store the bytes unchanged. It returns false
// for an item that is no file or an archive not made, and throws when the file cannot be read or
// the download fails.
bool TOxDocCmdH::LoadItemContent(const std::shared_ptr<IOxCvItem>& item, const QString& location, int contentKind,
    const QByteArray& data, bool allowLocalPath)
{
    IOxCvFileItem* file = AsFile(item);
    if (!file)
        return false;
    QByteArray bytes = data;
    bool localFile = false;
    if (data.isEmpty()) {
        QString path = location;
        if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            path = UrlToFilePath(path);
        const bool looksLocal
            = location.startsWith(QLatin1String("file://"), Qt::CaseInsensitive) || QFileInfo(path).isAbsolute();
        if (looksLocal) {
            // Only a path the user chose is read: an address from a page never
            // reaches the disk here.
            if (!allowLocalPath || !QFileInfo(path).isFile())
                throw EOxCmdHException(
                    QStringLiteral("Error loading content: File not found \"%1\".").arg(path), OxCmdErrFileNotFound);
            QFile source(path);
            if (!source.open(QIODevice::ReadOnly))
                throw EOxCmdHException(
                    QStringLiteral("Error loading content: File not found \"%1\".").arg(path), OxCmdErrFileNotFound);
            bytes = source.readAll();
            localFile = true;
        } else {
            QString userName = file->GetAuthUserName();
            QString password = file->GetAuthPassword();
            QString contentType;
            bool newCredentials = false;
            if (!FetchUrl(location, userName, password, CaFile, contentType, bytes, newCredentials))
                throw EOxCmdHException(QStringLiteral("Error downloading from %1").arg(location), OxCmdErrDownload);
            // Set on the item before the archive is made: StoreHtmlAsMht reads them from the item
            // again to fetch the page's images and other files.
            if (newCredentials) {
                file->SetAuthUserName(userName);
                file->SetAuthPassword(password);
            }
            // The server's content type overrules the kind the caller gave, but only towards HTML;
            // another type leaves it as it was.
            if (contentType.toLower().contains(QLatin1String("text/html")))
                contentKind = 1;
        }
    }
    if (contentKind == 2)
        contentKind = LooksLikeHtml(bytes) ? 1 : 0;
    // A file from disk is stored unchanged even if it is HTML; only fetched pages and HTML passed
    // in as data become archives.
    if (contentKind != 1 || localFile) {
        const TOxDateTime now = TOxDateTime::FromDateTime(CurrentTime());
        QString extension = ExtractUrlExtension(location);
        // The item keeps its extension without the dot, in the same form as the "mht" set by
        // StoreArchive.
        if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        file->SetSourceUrl(location);
        file->SetUrl(QString());
        file->SetResolvedUrl(QString());
        file->SetContentFileExtn(extension);
        file->SetIsContentStored(true);
        file->SetContentFromString(bytes);
        item->SetLastModified(now);
        file->SetFileLastModified(now);
        file->SetFileLastAccessed(now);
        CommitContextUpdates(item->GetAllReposContext());
        return true;
    }
    const QByteArray page = PageBytes(bytes);
    // No citation and no author here: the item already exists, and only its content is being
    // replaced.
    return StoreHtmlAsMht(item, ExtractUrlFolder(location) + QStringLiteral("CvSnapshot"), true, QString(),
        GetHtmlTitle(QString::fromUtf8(page)), page, location);
}

// Makes a clipping item from clipboard HTML. Both outputs stay null when the data cannot be
// parsed, when the user cancels or when something fails, so callers must test item. Errors do not
// leave this method: they are shown on the UI thread and dropped without a message elsewhere.
void TOxDocCmdH::NewClippingFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& cfHtml,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship)
{
    item.reset();
    relationship.reset();
    try {
        TOxCfHtmlHeader header;
        if (!ParseCfHtml(cfHtml, header))
            return;
        // A header without fragment lines still names where its HTML starts: the header itself is no content.
        const QByteArray fragmentBytes = header.HasHeader ? CfHtmlFragment(cfHtml, header) : cfHtml;
        QString fragment = NeutraliseHighlightIds(QString::fromUtf8(fragmentBytes));
        const QString source = header.SourceUrl;
        QString title;
        QString author;
        GetBrowserPageInfo(source, title, author);
        // A page that no open browser can name gets a title made from its address. With both
        // empty, trimming leaves the caption as the word "clipping" alone.
        if (title.isEmpty())
            title = UrlToTitle(source);
        const QString caption
            = (title + QLatin1Char(' ') + GetLocalizedText(127, QStringLiteral("clipping"))).trimmed();
        // The fragment is handed on as UTF-8 bytes below, so one that names no charset is given
        // that one; otherwise a viewer would have to guess.
        if (GetHtmlCharset(fragment).isEmpty())
            fragment = SetHtmlCharsetMeta(fragment, QStringLiteral("utf-8"));
        CreateCapturedFileItem(parent, fragment.toUtf8(), item, relationship, false, author, source,
            ExtractUrlFolder(source) + QStringLiteral("CvClipping"), caption);
    } catch (const std::exception& error) {
        item.reset();
        relationship.reset();
        if (OnUiThread())
            OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

// Makes a snapshot item from the html given or, if that is empty, from url, which may be a web
// address, a file address or a plain path. Each failure leaves both outputs null and returns; the
// messages appear only on the UI thread. Callers learn of a failure from the null item.
void TOxDocCmdH::CreateSnapshotItem(const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, const QString& userName,
    const QString& password, const QByteArray& html, const QString& author, const QString& url)
{
    item.reset();
    relationship.reset();
    const bool ui = OnUiThread();
    QByteArray text = html;
    const QString notHtml = GetLocalizedText(132, QStringLiteral("Content is not HTML"));
    if (text.isEmpty()) {
        QString path = url;
        if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            path = UrlToFilePath(path);
        // An address without the file scheme counts as local only if such a file exists, so a
        // mistyped path is tried as a web address and ends in the loading error.
        if (!url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive) && !QFileInfo(path).isFile()) {
            QString name = userName;
            QString secret = password;
            QString contentType;
            bool newCredentials = false;
            if (!FetchUrl(url, name, secret, CaFile, contentType, text, newCredentials)) {
                if (ui) {
                    QString message = GetLocalizedText(133, QStringLiteral("Error loading content from \"%s\"."))
                                          .replace(QLatin1String("%s"), url);
                    const QString reason = HttpGetLastErrorText();
                    if (!reason.isEmpty())
                        message += QLatin1Char(' ') + reason;
                    OxMessageDlg(message, mtError, mbOK);
                }
                return;
            }
            // A web page is judged by the content type the server names, a local file by its
            // extension, as there is no content type for it.
            if (!contentType.toLower().contains(QLatin1String("text/html"))) {
                if (ui)
                    OxMessageDlg(notHtml, mtError, mbOK);
                return;
            }
        } else {
            if (!IsLocalHtmlExtension(path)) {
                if (ui)
                    OxMessageDlg(notHtml, mtError, mbOK);
                return;
            }
            QFile source(path);
            // A file that cannot be opened leaves text empty and so ends in the "No content found"
            // message below.
            if (source.open(QIODevice::ReadOnly))
                text = source.readAll();
        }
    }
    if (text.isEmpty()) {
        if (ui)
            OxMessageDlg(
                GetLocalizedText(134, QStringLiteral("No content found in \"%s\".")).replace(QLatin1String("%s"), url),
                mtError, mbOK);
        return;
    }
    // The resolved address, not the url passed in, becomes the item's source and the base for the
    // page's relative links.
    const QString source = ResolveCapturedSourceUrl(url);
    CreateCapturedFileItem(parent, PageBytes(text), item, relationship, false, author, source,
        ExtractUrlFolder(source) + QStringLiteral("CvSnapshot"), caption);
}
