#pragma once

#include "OxUHttpFetch.h"
#include "OxUSyncActionList.h"
#include "OxUiThread.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

class TOxFavIconCtlr;

// The codes an icon request is answered with.
constexpr int OxFavIconOk = 0;
// No thread to download with.
constexpr int OxFavIconNoThread = 21;
// The temporary file could not be made.
constexpr int OxFavIconCannotMakeFile = 82;
// The temporary file's folder is missing or its name empty.
constexpr int OxFavIconNoFolder = 267;
// The desktop has no icon for a local file.
constexpr int OxFavIconNoFileIcon = 1414;
// The download failed without a code of its own (a status answer, or the
// download raised).
constexpr int OxFavIconDownloadFailed = 1627;
// Icons larger than this are not downloaded.
constexpr qint64 OxFavIconMaxBytes = 1024 * 1024;

// One download of the thread.
struct TOxHttpGetFileRequest {
    int Id = 0;
    TOxHttpGetParams Params;
    QString FileName;
    // The result goes into Results (an action whose Value is the request's
    // Id, ItemId its UserValue and Code its error code), then Message is
    // posted to Window; the receiver drains the list.
    std::shared_ptr<TOxSyncActionList> Results;
    TOxWindowHandle Window;
    int Message = 0;
    int UserValue = 0;
};

// Downloads files one at a time on a thread of its own and posts a result
// for every request, also when the download raised.
class TOxHttpGetFileThread {
public:
    TOxHttpGetFileThread();
    virtual ~TOxHttpGetFileThread();
    TOxHttpGetFileThread(const TOxHttpGetFileThread&) = delete;
    TOxHttpGetFileThread& operator=(const TOxHttpGetFileThread&) = delete;

    // Any thread; answers the request's id.
    int Enqueue(const TOxHttpGetParams& params, const QString& fileName,
        const std::shared_ptr<TOxSyncActionList>& results, const TOxWindowHandle& window, int message, int userValue);
    // Ends the loop after the current download; the destructor waits for it.
    void Stop();

protected:
    // Writes the body of the request's address into its file; answers 0 or
    // the failure's code. Runs on the thread.
    virtual int Download(const TOxHttpGetFileRequest& request);

private:
    void Execute();
    void Process(TOxHttpGetFileRequest& request);

    TOxSyncActionList FQueue;
    std::atomic_int FCounter { 0 };
    std::atomic_bool FTerminated { false };
    std::thread FThread;
};

// The images the site icons go into (the page tabs' images).
class TOxIconImageList : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    int Add(const QIcon& icon);
    int Count() const { return int(FIcons.size()); }
    QIcon Icon(int index) const { return FIcons.value(index); }

private:
    QList<QIcon> FIcons;
};

// Fetches the site icons of pages in the background into an image list,
// caching them per icon address, and tells the requester through a
// registered callback, always on the UI thread after the request returned.
class TOxFavIconCtlr : public QObject {
    Q_OBJECT

public:
    using TOxFavIconEvent
        = std::function<void(TOxFavIconCtlr* sender, int requestId, int userValue, int errorCode, int imageIndex)>;

    // Without a thread every download is answered with OxFavIconNoThread.
    explicit TOxFavIconCtlr(QObject* owner = nullptr, std::unique_ptr<TOxHttpGetFileThread> thread = nullptr);
    ~TOxFavIconCtlr() override;

    // The controller's own download thread.
    static std::unique_ptr<TOxHttpGetFileThread> NewThread();

    TOxIconImageList* ImageList() const { return FImageList; }
    void SetImageList(TOxIconImageList* imageList) { FImageList = imageList; }
    int DefaultImageIndex = -1;
    // Authorities trusted for https icons instead of the system's (tests).
    QString CaFile;

    int RegisterCallback(TOxFavIconEvent method);
    void UnregisterCallback(int id);
    // The icon of a page given the HTML of its document.
    int RequestIcon(int callbackId, const QString& pageUrl, const QString& html, const QString& userName,
        const QString& password, int userValue);
    int RequestIconUrl(
        int callbackId, const QString& iconUrl, const QString& userName, const QString& password, int userValue);

    // The icon file read into the image list; DefaultImageIndex when it is
    // no image.
    int LoadIconFile(const QString& fileName);
    // Requests not answered yet.
    int PendingRequests() const { return int(FRequests.size()); }

private:
    struct TOpenRequest {
        int RequestId = 0;
        int FileRequestId = 0;
        int CallbackId = 0;
        int UserValue = 0;
        QString IconUrl;
        QString UserName;
        QString Password;
        QString TempFileName;
        int ImageIndex = -1;
        int ErrorCode = 0;
    };

    qintptr HandleMessage(int message, quintptr wParam, qintptr lParam);
    void DownloadEnded(int fileRequestId, int errorCode);
    void Deliver(int requestId);
    void Answer(TOpenRequest& request, int errorCode, int imageIndex);
    void RetryDone(int requestId, int userValue, int errorCode, int imageIndex);
    int LocalFileIcon(const QString& path, int& errorCode);
    void StartDownload(TOpenRequest& request);
    static bool IsExiting();

    std::map<int, TOxFavIconEvent> FCallbacks;
    std::map<int, std::unique_ptr<TOpenRequest>> FRequests;
    int FRequestCounter = 0;
    int FCallbackCounter = 0;
    QHash<QString, int> FIconCache;
    QHash<QString, int> FFileIconCache;
    QPointer<TOxIconImageList> FImageList;
    TOxMessageWindow* FWindow;
    std::shared_ptr<TOxSyncActionList> FResults;
    int FRetryCallbackId = 0;
    std::unique_ptr<TOxHttpGetFileThread> FThread;
};
