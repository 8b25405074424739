#include "OxUMSOutlook.h"

#include "OxUExceptions.h"

#include <QFile>
#include <QStringDecoder>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <mutex>

namespace {

void EnsureGsfInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Takes over the error; a missing error gets the fallback text.
[[noreturn]] void RaiseGsfError(GError* error, const QString& fallback)
{
    QString message = fallback;
    int code = 0;
    if (error) {
        message = QString::fromUtf8(error->message);
        code = error->code;
        g_error_free(error);
    }
    throw EOSError(message, code);
}

QString DecodeUnicode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf16LE);
    QString text = decoder(bytes.left(bytes.size() & ~qsizetype(1)));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// Outlook writes 8-bit properties in the message's Windows code page; UTF-8
// that decodes cleanly is taken as such.
QString Decode8Bit(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder windows1252("windows-1252");
    return windows1252.isValid() ? QString(windows1252(bytes)) : QString::fromLatin1(bytes);
}

} // namespace

struct TOxMsgStorage::TImpl {
    // Holds the memory a memory input reads from.
    QByteArray Message;
    GsfInfile* Storage = nullptr;

    ~TImpl()
    {
        if (Storage)
            g_object_unref(Storage);
    }
};

TOxMsgStorage::TOxMsgStorage(std::unique_ptr<TImpl> impl)
    : F(std::move(impl))
{
}

TOxMsgStorage::~TOxMsgStorage() = default;

namespace {

GsfInfile* OpenStorage(GsfInput* input)
{
    GError* error = nullptr;
    GsfInfile* storage = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    if (!storage)
        RaiseGsfError(error, QStringLiteral("The data is not a structured storage"));
    if (error)
        g_error_free(error);
    return storage;
}

} // namespace

std::unique_ptr<TOxMsgStorage> TOxMsgStorage::OpenFile(const QString& path)
{
    EnsureGsfInitialised();
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!input)
        RaiseGsfError(error, QStringLiteral("The file cannot be opened"));
    auto impl = std::make_unique<TImpl>();
    impl->Storage = OpenStorage(input);
    return std::unique_ptr<TOxMsgStorage>(new TOxMsgStorage(std::move(impl)));
}

std::unique_ptr<TOxMsgStorage> TOxMsgStorage::OpenBytes(const QByteArray& message)
{
    EnsureGsfInitialised();
    auto impl = std::make_unique<TImpl>();
    impl->Message = message;
    GsfInput* input
        = gsf_input_memory_new(reinterpret_cast<const guint8*>(impl->Message.constData()), impl->Message.size(), FALSE);
    if (!input)
        throw EOSError(QStringLiteral("The data is not a structured storage"), 0);
    impl->Storage = OpenStorage(input);
    return std::unique_ptr<TOxMsgStorage>(new TOxMsgStorage(std::move(impl)));
}

bool TOxMsgStorage::ReadStream(const QString& name, QByteArray& bytes)
{
    bytes.clear();
    GsfInfile* storage = F->Storage;
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        const char* childName = gsf_infile_name_by_index(storage, i);
        if (!childName || QString::fromUtf8(childName).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        GsfInput* child = gsf_infile_child_by_index(storage, i);
        if (!child)
            continue;
        // A storage of that name is no property stream.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            g_object_unref(child);
            continue;
        }
        const gsf_off_t size = gsf_input_size(child);
        if (size < 0 || size > MaxStreamSize) {
            g_object_unref(child);
            throw EOSError(QStringLiteral("The stream \"%1\" has an impossible size").arg(name), 0);
        }
        bytes.resize(qsizetype(size));
        const bool read
            = size == 0 || gsf_input_read(child, size_t(size), reinterpret_cast<guint8*>(bytes.data())) != nullptr;
        g_object_unref(child);
        if (!read) {
            bytes.clear();
            throw EOSError(QStringLiteral("The stream \"%1\" cannot be read").arg(name), 0);
        }
        return true;
    }
    return false;
}

QString TOxMsgStorage::ReadStringProp(quint16 propTag, quint16 propType)
{
    if (propType != OxMsgPropTypeUnicode && propType != OxMsgPropTypeString8)
        return {};
    const QString name = QStringLiteral("__substg1.0_%1%2")
                             .arg(propTag, 4, 16, QLatin1Char('0'))
                             .arg(propType, 4, 16, QLatin1Char('0'));
    QByteArray bytes;
    if (!ReadStream(name, bytes))
        return {};
    return propType == OxMsgPropTypeUnicode ? DecodeUnicode(bytes) : Decode8Bit(bytes);
}
