/*
 * Maps clipboard formats between numeric ids, registered names and MIME types, and builds and
 * reads the byte blocks that travel under them. Names get their ids from one process-wide registry
 * behind a mutex, and both MIME conversions go through it, so a name keeps its id in either
 * direction. The block functions hold no state: the text builders end their output in a zero, and
 * the readers stop at the first one. OxMimeDataFormats turns a QMimeData into ids, from which
 * OxChoosePasteFormat can pick the one to take.
 */
#include "OxUClipFormats.h"

#include "OxUCvCommaText.h"
#include "OxUToolsPath.h"

#include <QHash>
#include <QMimeData>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

namespace {

// The two hashes change together under Lock. IdsByName is keyed by the lower-cased name, while
// NamesById keeps the spelling of the first registration, which is what ClipboardFormatToName
// gives back.
struct TFormatRegistry {
    QMutex Lock;
    QHash<QString, quint16> IdsByName;
    QHash<quint16, QString> NamesById;
    quint16 NextId = 0xC000;
};

// The local static is built on first use, and C++ makes that thread-safe, so a format id can be
// asked for even while other statics are still being initialised.
TFormatRegistry& Registry()
{
    static TFormatRegistry registry;
    return registry;
}

// Indexed by id - 1: CF_TEXT (1) is entry 0 and CF_HDROP (15) is "List of Files". The order and
// the count of 17 must stay in step with the range check in ClipboardFormatToName.
const char* const StandardNames[]
    = { "Text", "Bitmap", "Metafile Picture", "Microsoft Symbolic Link", "Data Interchange Format",
          "Tagged-image File Format", "OEM Text", "Device Independent Bitmap", "Color Palette", "Pen Data", "RIFF",
          "Wave", "Unicode Text", "Enhanced Metafile", "List of Files", "Locale", "Device Independent Bitmap V5" };

struct TMimeMapping {
    // Points at the constant instead of copying it, so the table holds plain addresses and does
    // not depend on when the strings are built.
    const QString* Name;
    const char* MimeType;
};

// Formats other programs read keep the desktop's types; the rest are ours.
const TMimeMapping MimeMappings[] = {
    { &CFSTR_CVITEMS, "application/x-corvelle-items" },
    { &CFSTR_CVITEMTYPES, "application/x-corvelle-item-types" },
    { &CFSTR_CVKEYWORDS, "application/x-corvelle-keywords" },
    { &CFSTR_HTML, "text/html" },
    { &CFSTR_RTF, "text/rtf" },
    { &CFSTR_INETURL, "application/x-corvelle-url" },
    { &CFSTR_INETURLW, "application/x-corvelle-url-utf16" },
    { &CFSTR_FILEDESCRIPTOR, "application/x-corvelle-file-group-descriptor" },
    { &CFSTR_FILEDESCRIPTORW, "application/x-corvelle-file-group-descriptor-utf16" },
    { &CFSTR_FILECONTENTS, "application/x-corvelle-file-contents" },
    { &CFSTR_RFC822, "message/rfc822" },
    { &CFSTR_PREFERREDDROPEFFECT, "application/x-corvelle-preferred-drop-effect" },
    { &CFSTR_PERFORMEDDROPEFFECT, "application/x-corvelle-performed-drop-effect" },
    { &CFSTR_PASTESUCCEEDED, "application/x-corvelle-paste-succeeded" },
};

// MimeTypeToClipboardFormat recognises such types by this prefix and cuts off its length, so both
// directions must share this one constant.
const QString UnknownFormatPrefix = QStringLiteral("application/x-corvelle-format;name=");

} // namespace

const QStringList& OxProgramClipboardFormatNames()
{
    static const QStringList names { CFSTR_CVITEMS, CFSTR_CVITEMTYPES, CFSTR_CVKEYWORDS, CFSTR_HTML, CFSTR_RTF,
        CFSTR_INETURL, CFSTR_INETURLW, CFSTR_FILEDESCRIPTOR, CFSTR_FILEDESCRIPTORW, CFSTR_FILECONTENTS, CFSTR_RFC822,
        CFSTR_PREFERREDDROPEFFECT, CFSTR_PERFORMEDDROPEFFECT, CFSTR_PASTESUCCEEDED };
    return names;
}

quint16 GetClipboardFormatId(const QString& name)
{
    if (name.isEmpty())
        return 0;
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    // "13" gives CF_UNICODETEXT without touching the registry; "19" is out of range and is
    // registered like any other name.
    if (isNumber && number >= 1 && number <= 18)
        return quint16(number);
    TFormatRegistry& registry = Registry();
    // Held over both the lookup and the insert, so two threads asking for the same new name cannot
    // register it twice.
    QMutexLocker lock(&registry.Lock);
    // Registered names compare without case, as the system's do.
    const QString key = name.toLower();
    const auto found = registry.IdsByName.constFind(key);
    if (found != registry.IdsByName.constEnd())
        return found.value();
    const quint16 id = registry.NextId++;
    registry.IdsByName.insert(key, id);
    registry.NamesById.insert(id, name);
    return id;
}

QString ClipboardFormatToName(quint16 id)
{
    // Id 0 and id 18 fall through to the registry, which has no entry for them, and so give an
    // empty name.
    if (id >= 1 && id <= 17)
        return QString::fromLatin1(StandardNames[id - 1]);
    TFormatRegistry& registry = Registry();
    QMutexLocker lock(&registry.Lock);
    return registry.NamesById.value(id).left(1023);
}

QString ClipboardFormatToMimeType(quint16 id)
{
    switch (id) {
    case CF_TEXT:
        return QStringLiteral("text/plain");
    case CF_UNICODETEXT:
        return QStringLiteral("text/plain;charset=utf-16");
    case CF_BITMAP:
        return QStringLiteral("application/x-qt-image");
    case CF_HDROP:
        return QStringLiteral("text/uri-list");
    default:
        break;
    }
    // All other formats are mapped by name, because the ids of registered names depend on the
    // order of registration.
    const QString name = ClipboardFormatToName(id);
    if (name.isEmpty())
        return {};
    for (const TMimeMapping& mapping : MimeMappings)
        if (name.compare(*mapping.Name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(mapping.MimeType);
    // Standard ids without a MIME type, such as 8, stop here. Under the prefix, their display name
    // would be read back as a newly registered format instead of the standard id.
    if (id <= 17)
        return {};
    // Percent-encoding keeps spaces and separators out of the MIME type: a format named "My Data"
    // ends in "name=My%20Data".
    return UnknownFormatPrefix + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// The reverse of ClipboardFormatToMimeType, which also takes UTF-8 plain text as CF_TEXT. The
// comparisons are exact, including case.
quint16 MimeTypeToClipboardFormat(const QString& mimeType)
{
    if (mimeType == QLatin1String("text/plain") || mimeType == QLatin1String("text/plain;charset=utf-8"))
        return CF_TEXT;
    if (mimeType == QLatin1String("text/plain;charset=utf-16"))
        return CF_UNICODETEXT;
    if (mimeType == QLatin1String("application/x-qt-image"))
        return CF_BITMAP;
    if (mimeType == QLatin1String("text/uri-list"))
        return CF_HDROP;
    for (const TMimeMapping& mapping : MimeMappings)
        if (mimeType == QLatin1String(mapping.MimeType))
            return GetClipboardFormatId(*mapping.Name);
    // A name seen for the first time is registered here, so a format offered by another process
    // gets a local id; an empty name gives 0.
    if (mimeType.startsWith(UnknownFormatPrefix))
        return GetClipboardFormatId(QUrl::fromPercentEncoding(mimeType.mid(UnknownFormatPrefix.size()).toLatin1()));
    return 0;
}

QByteArray OxAnsiTextBytes(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

// Writes each UTF-16 unit low byte first on any host: "Hi" becomes 48 00 69 00 00 00. A surrogate
// pair simply takes two units.
QByteArray OxWideTextBytes(const QString& text)
{
    QByteArray bytes;
    bytes.resize((text.size() + 1) * 2);
    for (int i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), bytes.data() + i * 2);
    qToLittleEndian<quint16>(0, bytes.data() + text.size() * 2);
    return bytes;
}

QString OxAnsiTextFromBytes(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    // A block without a zero is taken whole.
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QString OxWideTextFromBytes(const QByteArray& bytes)
{
    QString text;
    // Reads whole units only, so an odd last byte is left out, and a block without a terminator is
    // read to its end.
    for (int i = 0; i + 1 < bytes.size(); i += 2) {
        const quint16 unit = qFromLittleEndian<quint16>(bytes.constData() + i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Each brace is removed on its own, so text without braces comes back unchanged.
static QString WithoutBraces(const QString& id)
{
    QString text = id;
    if (text.startsWith(QLatin1Char('{')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('}')))
        text.chop(1);
    return text;
}

QString OxItemReferenceUrl(const TOxRQId& itemRQId)
{
    return QStringLiteral("cv://") + WithoutBraces(itemRQId.EntityId) + QLatin1Char('.')
        + WithoutBraces(itemRQId.ReposId);
}

// The repository id comes first here, the opposite of OxItemReferenceUrl, and OxParseCvItemsText
// relies on that order. An empty list gives just the terminating zero.
QByteArray OxBuildCvItemsText(const QList<TOxRQId>& relshipIds)
{
    QStringList lines;
    for (const TOxRQId& id : relshipIds)
        lines.append(id.ReposId + QLatin1Char(',') + id.EntityId);
    return OxAnsiTextBytes(lines.join(QStringLiteral("\r\n")).trimmed());
}

bool OxParseGuidText(const QString& text, QString& braced)
{
    // QUuid takes both forms; the round trip refuses what it only half read.
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        return false;
    // Text must equal one of the two full spellings, so a GUID with only one of its braces is
    // refused. The caller's braced is written only on success.
    const QString withBraces = uuid.toString(QUuid::WithBraces).toUpper();
    if (text.compare(withBraces, Qt::CaseInsensitive) != 0
        && text.compare(uuid.toString(QUuid::WithoutBraces), Qt::CaseInsensitive) != 0)
        return false;
    braced = withBraces;
    return true;
}

QList<TOxRQId> OxParseCvItemsText(const QByteArray& bytes)
{
    QList<TOxRQId> ids;
    const QString text = OxAnsiTextFromBytes(bytes);
    // CRLF stands first in the pattern so that it counts as one break and not two.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& line : lines) {
        const int comma = line.indexOf(QLatin1Char(','));
        // A line without a comma or with a bad id is skipped and the others are still read, so a
        // mixed block gives a shorter list instead of a failure.
        if (comma < 0)
            continue;
        QString reposId;
        QString entityId;
        if (!OxParseGuidText(line.left(comma).trimmed(), reposId)
            || !OxParseGuidText(line.mid(comma + 1).trimmed(), entityId))
            continue;
        ids.append(MakeRQId(reposId, entityId));
    }
    return ids;
}

QByteArray OxDwordBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

bool OxDwordFromBytes(const QByteArray& bytes, quint32& value)
{
    if (bytes.size() != 4)
        return false;
    value = qFromLittleEndian<quint32>(bytes.constData());
    return true;
}

quint32 OxItemTypeSet(const QList<quint8>& itemTypes)
{
    quint32 set = 0;
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the limit. Types 1 and 3
    // give 2 + 8 = 10; a repeated type sets the same bit again.
    for (const quint8 type : itemTypes)
        if (type < 32)
            set |= 1u << type;
    return set;
}

QByteArray OxBuildCvKeywordsText(const QList<QStringList>& paths)
{
    QStringList entries;
    for (const QStringList& path : paths)
        entries.append(path.join(QLatin1Char('\t')));
    return OxAnsiTextBytes(OxGetCommaText(entries));
}

QList<QStringList> OxParseCvKeywordsText(const QByteArray& bytes)
{
    QList<QStringList> paths;
    // Empty entries are dropped, because splitting one would give a path with a single empty
    // level.
    for (const QString& entry : OxSplitCommaText(OxAnsiTextFromBytes(bytes)))
        if (!entry.isEmpty())
            paths.append(entry.split(QLatin1Char('\t')));
    return paths;
}

QString OxKeywordsPlainText(const QList<QStringList>& paths)
{
    QStringList entries;
    for (const QStringList& path : paths)
        entries.append(path.join(QLatin1Char('\t')));
    // Tabs are replaced in the finished comma text, so the ", " between levels is not handed to
    // OxGetCommaText as part of an entry.
    return OxGetCommaText(entries).replace(QLatin1Char('\t'), QStringLiteral(", "));
}

QByteArray OxBuildFileGroupDescriptor(const QStringList& names, bool wide, quint32 flags)
{
    const int size = wide ? OxFileDescriptorSizeW : OxFileDescriptorSizeA;
    // Holds the count, one descriptor per name and one more that stays zero: a single ANSI name
    // gives 4 + 332 + 332 = 668 bytes. The zero fill matters, as only the flags and the name are
    // written below.
    QByteArray block(names.size() * size + size + 4, '\0');
    qToLittleEndian<quint32>(quint32(names.size()), block.data());
    for (int i = 0; i < names.size(); ++i) {
        char* descriptor = block.data() + 4 + i * size;
        qToLittleEndian<quint32>(flags, descriptor);
        const QString name = names.at(i).left(OxMaxPath - 1);
        const QByteArray bytes = wide ? OxWideTextBytes(name) : OxAnsiTextBytes(name);
        const int limit = wide ? OxMaxPath * 2 : OxMaxPath;
        // 259 characters fit a UTF-16 field with their zero, but in UTF-8 they can need more than
        // 260 bytes, so the copy is also bounded by the field.
        memcpy(descriptor + OxFileDescriptorNameOffset, bytes.constData(), qMin(int(bytes.size()), limit));
        // A cut UTF-8 name must still end in a zero within its field.
        descriptor[OxFileDescriptorNameOffset + limit - 1] = '\0';
        // A UTF-16 terminator is two zero bytes, so the second last byte is cleared as well.
        if (wide)
            descriptor[OxFileDescriptorNameOffset + limit - 2] = '\0';
    }
    return block;
}

bool OxParseFileGroupDescriptor(const QByteArray& block, bool wide, QStringList& names)
{
    const int size = wide ? OxFileDescriptorSizeW : OxFileDescriptorSizeA;
    if (block.size() < size + 4)
        return false;
    const quint32 count = qFromLittleEndian<quint32>(block.constData());
    // Worked out in 64 bits, so a huge count cannot wrap round and pass; the loop below then stays
    // inside the block.
    if (qint64(count) * size + 4 > block.size())
        return false;
    // Names are appended to what the caller's list already holds, and a refused block leaves it
    // untouched.
    for (quint32 i = 0; i < count; ++i) {
        const QByteArray field
            = block.mid(4 + qsizetype(i) * size + OxFileDescriptorNameOffset, wide ? OxMaxPath * 2 : OxMaxPath);
        names.append(wide ? OxWideTextFromBytes(field) : OxAnsiTextFromBytes(field));
    }
    return true;
}

QString OxShortcutFileName(const QString& caption)
{
    QString name = caption;
    for (QChar& c : name)
        if (QStringLiteral("<>?*:\"/\\|~").contains(c))
            c = QLatin1Char('_');
    // The shorter cut decides. The extension comes on top, so the result can have 259 characters;
    // "a/b" becomes "a_b.url".
    name = name.trimmed().left(OxMaxPath).left(255);
    return name + QStringLiteral(".url");
}

QByteArray OxInternetShortcutBytes(const QString& url)
{
    return QByteArray("[InternetShortcut]\r\nURL=") + url.toUtf8() + QByteArray("\r\n");
}

quint16 OxChoosePasteFormat(const QList<quint16>& offered)
{
    const auto has = [&offered](quint16 id) { return id != 0 && offered.contains(id); };
    const quint16 rfc822 = GetClipboardFormatId(CFSTR_RFC822);
    // Position is priority. With HTML and plain text offered, HTML wins; when a mail message is
    // offered too, HTML is passed over and the message is reached before the plain text.
    const quint16 order[] = { GetClipboardFormatId(CFSTR_CVITEMS), GetClipboardFormatId(CFSTR_HTML),
        GetClipboardFormatId(CFSTR_INETURLW), GetClipboardFormatId(CFSTR_INETURL), CF_BITMAP, CF_HDROP,
        GetClipboardFormatId(CFSTR_FILEDESCRIPTORW), GetClipboardFormatId(CFSTR_FILEDESCRIPTOR), rfc822,
        GetClipboardFormatId(CFSTR_RTF), CF_UNICODETEXT, CF_TEXT };
    for (const quint16 id : order) {
        if (!has(id))
            continue;
        // A mail program's HTML is the message body: the whole message is better.
        if (id == GetClipboardFormatId(CFSTR_HTML) && has(rfc822))
            continue;
        // File descriptors are useless without the files' contents.
        if ((id == GetClipboardFormatId(CFSTR_FILEDESCRIPTORW) || id == GetClipboardFormatId(CFSTR_FILEDESCRIPTOR))
            && !has(GetClipboardFormatId(CFSTR_FILECONTENTS)))
            continue;
        return id;
    }
    return 0;
}

QList<quint16> OxMimeDataFormats(const QMimeData* data)
{
    QList<quint16> ids;
    if (!data)
        return ids;
    // Two types can share an id, as both plain and UTF-8 "text/plain" give CF_TEXT, so repeats are
    // dropped; the order of the source is kept.
    for (const QString& type : data->formats()) {
        const quint16 id = MimeTypeToClipboardFormat(type);
        if (id != 0 && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}
