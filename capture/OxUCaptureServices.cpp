/*
 * Forwards the item model's capture requests to the engine's free functions and to the MIME and
 * message readers, and installs one shared object as the process-wide service.
 */
#include "OxUCaptureServices.h"

#include "OxHTMLUtils.h"
#include "OxUHttpFetch.h"
#include "OxUMSOutlook.h"
#include "OxUMimeParser.h"

bool TOxCaptureServices::HttpGetSizeAndDate(TOxHttpSizeAndDateRequest& request, qint64& size, TOxDateTime& lastModified)
{
    // The leading "::" picks the free function; without it the method would call itself.
    return ::HttpGetSizeAndDate(request, size, lastModified);
}

QString TOxCaptureServices::UrlToTitle(const QString& url)
{
    return ::UrlToTitle(url);
}

std::unique_ptr<IOxMimePart> TOxCaptureServices::LoadMimeDocument(TOxStream& stream)
{
    TOxMimeDocument document;
    document.LoadFromStream(stream);
    return document.TakeRoot();
}

std::unique_ptr<IOxMsgStorage> TOxCaptureServices::OpenMsgStorage(const QString& path)
{
    return TOxMsgStorage::OpenFile(path);
}

std::unique_ptr<IOxMsgStorage> TOxCaptureServices::OpenMsgStorageFromBytes(const QByteArray& message)
{
    return TOxMsgStorage::OpenBytes(message);
}

void InstallCaptureServices()
{
    // Static, because SetCaptureServices is given its address and the object must outlive this
    // call.
    static TOxCaptureServices services;
    SetCaptureServices(&services);
}

void RemoveCaptureServices()
{
    SetCaptureServices(nullptr);
}
