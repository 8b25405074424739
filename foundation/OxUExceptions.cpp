/*
 * Builds exceptions that keep their message as text and as UTF-8 bytes, converted once in
 * SetMessage, so what() merely returns a pointer. EOSError appends the system's text for an error
 * code, and EOxException composes its message from category, event id and text.
 */
#include "OxUExceptions.h"

#include <cstring>

Exception::Exception(const QString& message)
{
    SetMessage(message);
}

const char* Exception::what() const noexcept
{
    return FUtf8.constData();
}

void Exception::SetMessage(const QString& message)
{
    FMessage = message;
    FUtf8 = message.toUtf8();
}

EOSError::EOSError(const QString& message, int errorCode)
    : Exception(message)
    , FErrorCode(errorCode)
{
}

EOSError EOSError::FromErrno(const QString& what, int errorCode)
{
    return EOSError(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorCode)), errorCode);
}

namespace {
constexpr quint16 kDefaultCategory = 1;
constexpr quint32 kDefaultEventId = 9000;
constexpr quint16 kOpenKeyFailedCategory = 7;
constexpr quint32 kOpenKeyFailedEventId = 800;
}

EOxException::EOxException(const QString& text, const QByteArray& data)
    : EOxException(text, data, {kDefaultCategory, kDefaultEventId})
{
}

EOxException::EOxException(const QString& text, const QByteArray& data, EventInfo info)
    : Exception(text)
    , FCategory(info.Category)
    , FEventId(info.EventId)
    , FText(text)
    , FData(data)
{
    // Replaces the bare text given to the base. The text is filled in last, so a "%1" inside it
    // stays as it is. The defaults give "Category: 1", "Event ID: 9000" and then the text.
    SetMessage(QStringLiteral("Category: %1\r\nEvent ID: %2\r\n%3").arg(FCategory).arg(FEventId).arg(FText));
}

EOxOpenKeyFailed::EOxOpenKeyFailed(const QString& text, const QByteArray& data)
    : EOxException(text, data, {kOpenKeyFailedCategory, kOpenKeyFailedEventId})
{
}
