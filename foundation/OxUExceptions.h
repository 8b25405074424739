#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every exception the system raises. Keeps the message as text and
// as UTF-8 bytes so that what() stays valid for the object's lifetime.
class Exception : public std::exception
{
public:
    explicit Exception(const QString& message);

    const char* what() const noexcept override;
    const QString& Message() const noexcept { return FMessage; }

protected:
    void SetMessage(const QString& message);

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The errors the lists and routines raise where a class library would raise
// its own: an index, count or duplicate fault of a list, a number that does
// not fit, an operation the object does not support, a text that is not a
// value, a failed system call.
class EListError : public Exception
{
public:
    using Exception::Exception;
};

class EOverflow : public Exception
{
public:
    using Exception::Exception;
};

class EInvalidOperation : public Exception
{
public:
    using Exception::Exception;
};

class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

class EOSError : public Exception
{
public:
    EOSError(const QString& message, int errorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

    // The message for errno (or the given code) in the form "<what>: <system text>".
    static EOSError FromErrno(const QString& what, int errorCode);

private:
    int FErrorCode;
};

// An exception with a category and an event id, as written to event logs.
// The message is "Category: <n>\r\nEvent ID: <n>\r\n<text>".
class EOxException : public Exception
{
public:
    explicit EOxException(const QString& text, const QByteArray& data = {});

    quint16 Category() const noexcept { return FCategory; }
    quint32 EventId() const noexcept { return FEventId; }
    const QString& Text() const noexcept { return FText; }
    int DataSize() const noexcept { return int(FData.size()); }
    const QByteArray& Data() const noexcept { return FData; }

protected:
    struct EventInfo
    {
        quint16 Category;
        quint32 EventId;
    };
    EOxException(const QString& text, const QByteArray& data, EventInfo info);

private:
    quint16 FCategory;
    quint32 FEventId;
    QString FText;
    QByteArray FData;
};

class EOxOpenKeyFailed : public EOxException
{
public:
    explicit EOxOpenKeyFailed(const QString& text, const QByteArray& data = {});
};
