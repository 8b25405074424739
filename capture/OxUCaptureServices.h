#pragma once

#include "OxUCvServices.h"

#include <QByteArray>

#include <memory>

// The content capture engine's answer to what the item model asks of it.
// Keeps no state, so one object serves every thread.
class TOxCaptureServices : public IOxCaptureServices {
public:
    bool HttpGetSizeAndDate(TOxHttpSizeAndDateRequest& request, qint64& size, TOxDateTime& lastModified) override;
    QString UrlToTitle(const QString& url) override;
    std::unique_ptr<IOxMimePart> LoadMimeDocument(TOxStream& stream) override;
    // Raises EOSError (the reason alone) when the file cannot be opened as a message.
    std::unique_ptr<IOxMsgStorage> OpenMsgStorage(const QString& path) override;
    // Raises EOSError (the reason alone) when the bytes are not a message.
    std::unique_ptr<IOxMsgStorage> OpenMsgStorageFromBytes(const QByteArray& message) override;
};

// Installs the process-wide capture services (SetCaptureServices); the
// program calls it at start-up, tests in their set-up. Removing installs none.
void InstallCaptureServices();
void RemoveCaptureServices();
