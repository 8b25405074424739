#pragma once

#include "OxCvInclude.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class IOxCvItem;

// What drops, pastes and the capture queue ask of the e-mail handler
// (CmdHandler(chkEmail)): an e-mail item under the parent made from a message
// with its header fields and attachments. The new holding relationship; the
// null RQId when no item was made. Errors of the message are raised.
class IOxEmailFromMessage {
public:
    virtual ~IOxEmailFromMessage() = default;
    // An Outlook message file (a dragged message's storage saved, a queued
    // ".msg"); headerValues are the dragged columns as "name=value" lines.
    virtual TOxRQId NewEmailFromMsgFile(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
        const QString& path, const QStringList& headerValues)
        = 0;
    // A MIME message (".eml"); path may be empty (a paste).
    virtual TOxRQId NewEmailFromEmlBytes(
        const std::shared_ptr<IOxCvItem>& parent, const QString& path, const QByteArray& message)
        = 0;
};
