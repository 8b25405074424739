/*
 * Finds the icon of a web page and reports its index in an image list to a registered callback. A
 * request is entered under an id and served from the cache, a local file or a download by the
 * worker thread. The worker puts its result in a shared list and posts a message, so images,
 * caches and callbacks are handled on the window's side. Delivery is posted as well, which lets
 * the caller have the id before the answer comes. A failed https download is tried once more over
 * http as an inner request, whose answer completes the first.
 */
#include "OxFavIconCtlr.h"

#include "OxFavIconRules.h"
#include "OxHTMLUtils.h"
#include "OxUAppFolders.h"
#include "OxUAppServices.h"
#include "OxUCryptEngine.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QUrl>

namespace {

constexpr int MsgDownloadEnded = WM_USER + 1;
constexpr int MsgDeliver = WM_USER + 2;
constexpr quint8 DownloadActionKind = 3;

// Carries a download through the general action queue; Execute casts back to this type to reach
// the request.
class TDownloadAction : public TOxSyncAction {
public:
    explicit TDownloadAction(std::unique_ptr<TOxHttpGetFileRequest> request)
        : Request(std::move(request))
    {
        Kind = DownloadActionKind;
    }
    std::unique_ptr<TOxHttpGetFileRequest> Request;
};

// The local file an address names, empty when it names none.
QString LocalFileOf(const QString& address)
{
    const QUrl url(address);
    const QString path = url.isLocalFile() ? url.toLocalFile() : address;
    // Only a file URL or an absolute path can name a local file. A web address or a relative name
    // gives an empty string, and so does a folder, through the isFile test below.
    if (path.isEmpty() || (!url.isLocalFile() && !QDir::isAbsolutePath(path)))
        return {};
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

// ---- TOxHttpGetFileThread ----

TOxHttpGetFileThread::TOxHttpGetFileThread()
    : FThread([this] { Execute(); })
{
}

TOxHttpGetFileThread::~TOxHttpGetFileThread()
{
    // The thread must be joined before the members it uses go. A download under way is completed
    // first, while those still queued are left undone.
    Stop();
    if (FThread.joinable())
        FThread.join();
}

int TOxHttpGetFileThread::Enqueue(const TOxHttpGetParams& params, const QString& fileName,
    const std::shared_ptr<TOxSyncActionList>& results, const TOxWindowHandle& window, int message, int userValue)
{
    auto request = std::make_unique<TOxHttpGetFileRequest>();
    request->Id = ++FCounter;
    request->Params = params;
    request->FileName = fileName;
    request->Results = results;
    request->Window = window;
    request->Message = message;
    request->UserValue = userValue;
    // Copied before the move below empties the pointer; after that the worker may already have
    // finished and freed the request.
    const int id = request->Id;
    FQueue.Add(new TDownloadAction(std::move(request)));
    return id;
}

void TOxHttpGetFileThread::Stop()
{
    // The flag goes up before the signal, so the woken thread sees it; the other way round it
    // could find an empty queue and wait again.
    FTerminated = true;
    FQueue.Event().SetEvent();
}

void TOxHttpGetFileThread::Execute()
{
    while (!FTerminated) {
        FQueue.Event().WaitFor();
        if (FTerminated)
            break;
        // Reset before the queue is emptied, not after: a signal raised meanwhile stays set and
        // starts another round instead of being wiped out.
        FQueue.Event().ResetEvent();
        while (!FTerminated) {
            std::unique_ptr<TOxSyncAction> action(FQueue.ExtractFirst());
            if (!action)
                break;
            if (auto* download = dynamic_cast<TDownloadAction*>(action.get()); download && download->Request)
                Process(*download->Request);
        }
    }
}

void TOxHttpGetFileThread::Process(TOxHttpGetFileRequest& request)
{
    // This code stands when the file name is empty or its folder does not exist; no download is
    // tried then.
    int errorCode = OxFavIconNoFolder;
    if (!request.FileName.isEmpty() && QFileInfo(request.FileName).absoluteDir().exists()) {
        // A download that raises is answered as a failure all the same: its
        // requester waits for an answer.
        try {
            errorCode = Download(request);
        } catch (...) {
            errorCode = OxFavIconDownloadFailed;
        }
    }
    if (!request.Results)
        return;
    auto* result = new TOxSyncAction;
    result->Value = request.Id;
    result->ItemId = request.UserValue;
    // The code travels as unsigned and HandleMessage casts it back to int, so a negative value
    // survives the trip.
    result->Code = quint32(errorCode);
    // Added before the message is posted, so the handler it wakes finds the result in the list.
    request.Results->Add(result);
    request.Window.PostMessage(request.Message);
}

int TOxHttpGetFileThread::Download(const TOxHttpGetFileRequest& request)
{
    QString contentType;
    QByteArray body;
    if (!HttpGetToString(request.Params, contentType, body)) {
        // Read right after the failed call, before other calls can change it; with no system error
        // set, the general failure code is returned.
        const quint32 error = OxGetLastError();
        return error ? int(error) : OxFavIconDownloadFailed;
    }
    if (!OxTryWriteWholeFile(request.FileName, body))
        return OxFavIconCannotMakeFile;
    return OxFavIconOk;
}

// ---- TOxIconImageList ----

int TOxIconImageList::Add(const QIcon& icon)
{
    FIcons << icon;
    return int(FIcons.size()) - 1;
}

// ---- TOxFavIconCtlr ----

TOxFavIconCtlr::TOxFavIconCtlr(QObject* owner, std::unique_ptr<TOxHttpGetFileThread> thread)
    : QObject(owner)
    , FWindow(new TOxMessageWindow({}, this))
    , FResults(std::make_shared<TOxSyncActionList>())
    , FThread(std::move(thread))
{
    FWindow->SetHandler(
        [this](int message, quintptr wParam, qintptr lParam) { return HandleMessage(message, wParam, lParam); });
    // The controller is a client of its own: an http retry is an ordinary request whose answer
    // comes to RetryDone through this callback.
    FRetryCallbackId
        = RegisterCallback([this](TOxFavIconCtlr*, int requestId, int userValue, int errorCode, int imageIndex) {
              RetryDone(requestId, userValue, errorCode, imageIndex);
          });
}

TOxFavIconCtlr::~TOxFavIconCtlr()
{
    // The window goes first, so no message reaches a controller half taken down; resetting the
    // thread then stops and joins it. The worker shares ownership of the result list and may still
    // add to it until then.
    delete FWindow;
    FWindow = nullptr;
    FThread.reset();
}

std::unique_ptr<TOxHttpGetFileThread> TOxFavIconCtlr::NewThread()
{
    return std::make_unique<TOxHttpGetFileThread>();
}

bool TOxFavIconCtlr::IsExiting()
{
    return AppServices() && AppServices()->IsExiting();
}

int TOxFavIconCtlr::RegisterCallback(TOxFavIconEvent method)
{
    const int id = ++FCallbackCounter;
    FCallbacks[id] = std::move(method);
    return id;
}

void TOxFavIconCtlr::UnregisterCallback(int id)
{
    FCallbacks.erase(id);
}

int TOxFavIconCtlr::RequestIcon(int callbackId, const QString& pageUrl, const QString& html, const QString& userName,
    const QString& password, int userValue)
{
    const QString iconUrl = OxIconAddressOfPage(pageUrl, OxPageLinkElementsFromHtml(html));
    return RequestIconUrl(callbackId, iconUrl, userName, password, userValue);
}

int TOxFavIconCtlr::RequestIconUrl(
    int callbackId, const QString& iconUrl, const QString& userName, const QString& password, int userValue)
{
    auto made = std::make_unique<TOpenRequest>();
    TOpenRequest& request = *made;
    request.RequestId = ++FRequestCounter;
    request.CallbackId = callbackId;
    request.UserValue = userValue;
    request.IconUrl = iconUrl;
    request.UserName = userName;
    request.Password = password;
    // Entered before any answer, because delivery finds the request by its id. The map holds
    // pointers, so the reference stays good while other requests are added.
    FRequests[request.RequestId] = std::move(made);

    // The key is the address in lower case. A failed address is cached with the default picture
    // too and is not downloaded again; a hit answers OxFavIconOk in either case.
    if (const auto cached = FIconCache.constFind(iconUrl.toLower()); cached != FIconCache.constEnd()) {
        Answer(request, OxFavIconOk, cached.value());
    } else if (const QString local = LocalFileOf(iconUrl); !local.isEmpty()) {
        int errorCode = OxFavIconOk;
        const int index = LocalFileIcon(local, errorCode);
        Answer(request, errorCode, index);
    } else if (FThread) {
        StartDownload(request);
    } else {
        Answer(request, OxFavIconNoThread, DefaultImageIndex);
    }
    return request.RequestId;
}

void TOxFavIconCtlr::StartDownload(TOpenRequest& request)
{
    // mid(1) drops the leading dot, which the file name puts back: ".png" becomes "png" and the
    // file ends in ".png", while an address without an extension gives ".tmp".
    QString extension = ExtractUrlExtension(request.IconUrl).mid(1);
    if (extension.isEmpty())
        extension = QStringLiteral("tmp");
    // A temporary file that cannot be made is answered as a failure, so the
    // request does not wait for ever.
    try {
        QString folder;
        if (!GetAppFolder(afkTemp, folder, true) || folder.isEmpty()) {
            Answer(request, OxFavIconNoFolder, DefaultImageIndex);
            return;
        }
        request.TempFileName = CreateUniqueTempFile(folder, QStringLiteral("FavIcon"), QLatin1Char('.') + extension);
    } catch (const std::exception&) {
        Answer(request, OxFavIconCannotMakeFile, DefaultImageIndex);
        return;
    }
    TOxHttpGetParams params;
    params.Url = request.IconUrl;
    params.UserName = request.UserName;
    params.Password = request.Password;
    if (TOxNetCredentialsMgr* credentials = TOxNetCredentialsMgr::Instance()) {
        params.ProxyUserName = credentials->GetProxyUserName();
        params.ProxyPassword = credentials->GetProxyPassword();
    }
    params.OnServerCredentials = OxServerCredentialsCallback;
    params.OnProxyCredentials = OxProxyCredentialsCallback;
    params.MaxBodyBytes = OxFavIconMaxBytes;
    params.CaFile = CaFile;
    // The returned number is the worker's own and differs from RequestId; DownloadEnded uses it to
    // match the result to this request.
    request.FileRequestId = FThread->Enqueue(
        params, request.TempFileName, FResults, FWindow->Handle(), MsgDownloadEnded, request.RequestId);
}

void TOxFavIconCtlr::Answer(TOpenRequest& request, int errorCode, int imageIndex)
{
    request.ErrorCode = errorCode;
    request.ImageIndex = imageIndex;
    // Posted, not called: the requester must get the id back before its callback sees it.
    FWindow->PostMessage(MsgDeliver, quintptr(request.RequestId));
}

int TOxFavIconCtlr::LocalFileIcon(const QString& path, int& errorCode)
{
    errorCode = OxFavIconOk;
    if (!FImageList) {
        errorCode = OxFavIconNoFileIcon;
        return -1;
    }
    // The cache goes by MIME type, so two PNG files share the icon made for the first.
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    if (const auto known = FFileIconCache.constFind(type); known != FFileIconCache.constEnd())
        return known.value();
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    if (icon.isNull()) {
        errorCode = OxFavIconNoFileIcon;
        return -1;
    }
    const int index = FImageList->Add(icon);
    FFileIconCache.insert(type, index);
    return index;
}

qintptr TOxFavIconCtlr::HandleMessage(int message, quintptr wParam, qintptr)
{
    try {
        if (message == MsgDownloadEnded) {
            // One message empties the whole list, so messages posted for results already taken
            // find nothing to do. While the program exits, results are still taken out and freed
            // but not acted on.
            while (std::unique_ptr<TOxSyncAction> result { FResults->ExtractFirst() })
                if (!IsExiting())
                    DownloadEnded(result->Value, int(result->Code));
        } else if (message == MsgDeliver) {
            if (!IsExiting())
                Deliver(int(wParam));
        }
    } catch (const std::exception& error) {
        // Exceptions from loading or from a client's callback are shown here and do not leave the
        // message handler.
        ShowExceptionMessage(error);
    }
    return 0;
}

void TOxFavIconCtlr::DownloadEnded(int fileRequestId, int errorCode)
{
    TOpenRequest* found = nullptr;
    // The newest request is looked at first.
    for (auto it = FRequests.rbegin(); it != FRequests.rend() && !found; ++it)
        if (it->second->FileRequestId == fileRequestId)
            found = it->second.get();
    if (!found)
        return;
    TOpenRequest& request = *found;
    request.ErrorCode = errorCode;
    const QString file = request.TempFileName;
    if (errorCode == OxFavIconOk) {
        // The picture is loaded before the temporary file is removed at the end.
        request.ImageIndex = LoadIconFile(file);
        FIconCache.insert(request.IconUrl.toLower(), request.ImageIndex);
        FWindow->PostMessage(MsgDeliver, quintptr(request.RequestId));
    } else if (request.IconUrl.startsWith(QLatin1String("https://"))) {
        // The retry goes without the page's credentials: they were meant
        // for the encrypted address only.
        QString plain = request.IconUrl;
        plain.replace(0, 8, QStringLiteral("http://"));
        // The first request's id goes along as the user value, and that request stays open with no
        // delivery posted. If request 7 starts retry 8, the answer to 8 brings 7 to RetryDone.
        RequestIconUrl(FRetryCallbackId, plain, QString(), QString(), request.RequestId);
    } else {
        request.ImageIndex = DefaultImageIndex;
        FIconCache.insert(request.IconUrl.toLower(), request.ImageIndex);
        FWindow->PostMessage(MsgDeliver, quintptr(request.RequestId));
    }
    // Reached from all three branches, so the temporary file goes whether the download succeeded,
    // failed or is being retried.
    if (!file.isEmpty() && QFile::exists(file))
        QFile::remove(file);
}

void TOxFavIconCtlr::Deliver(int requestId)
{
    auto found = FRequests.find(requestId);
    if (found == FRequests.end())
        return;
    // Taken out of the map before the callback runs, so a second message for the id finds nothing
    // and the callback may freely start new requests.
    std::unique_ptr<TOpenRequest> request = std::move(found->second);
    FRequests.erase(found);
    const auto callback = FCallbacks.find(request->CallbackId);
    if (callback != FCallbacks.end() && callback->second) {
        // A copy, because the callback may unregister itself, which would destroy the stored
        // function while it runs.
        const TOxFavIconEvent method = callback->second;
        method(this, request->RequestId, request->UserValue, request->ErrorCode, request->ImageIndex);
    }
}

void TOxFavIconCtlr::RetryDone(int, int userValue, int errorCode, int imageIndex)
{
    const auto first = FRequests.find(userValue);
    if (first == FRequests.end())
        return;
    TOpenRequest& request = *first->second;
    // Stored under the first address, so the next request for it skips both the failed https
    // attempt and the retry.
    FIconCache.insert(request.IconUrl.toLower(), imageIndex);
    Answer(request, errorCode, imageIndex);
}

int TOxFavIconCtlr::LoadIconFile(const QString& fileName)
{
    // Without an image list there is nowhere to keep a picture, and -1 says so; an empty or
    // unreadable file gives the default picture.
    if (!FImageList)
        return -1;
    try {
        if (QFileInfo(fileName).size() <= 0)
            return DefaultImageIndex;
        QImageReader reader(fileName);
        // The file's extension comes from the address and may be wrong or just "tmp", so the
        // format is judged by the bytes.
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.isNull())
            return DefaultImageIndex;
        return FImageList->Add(QIcon(QPixmap::fromImage(image)));
    } catch (const std::exception&) {
        return DefaultImageIndex;
    }
}
#include "moc_OxFavIconCtlr.cpp"
