#pragma once

#include "OxCvInclude.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QMimeData;

// Clipboard format ids: the standard ones keep their numbers, the program's
// own are registered by name (ids from 0xC000, as the system numbers them).
constexpr quint16 CF_TEXT = 1;
constexpr quint16 CF_BITMAP = 2;
constexpr quint16 CF_UNICODETEXT = 13;
constexpr quint16 CF_HDROP = 15;

constexpr quint32 DROPEFFECT_NONE = 0;
constexpr quint32 DROPEFFECT_COPY = 1;
constexpr quint32 DROPEFFECT_MOVE = 2;
constexpr quint32 DROPEFFECT_LINK = 4;

// The registered names, in the order the data module registers them.
inline const QString CFSTR_CVITEMS = QStringLiteral("Cv Items");
inline const QString CFSTR_CVITEMTYPES = QStringLiteral("Cv Item Types");
inline const QString CFSTR_CVKEYWORDS = QStringLiteral("Cv Keywords");
inline const QString CFSTR_HTML = QStringLiteral("HTML Format");
inline const QString CFSTR_RTF = QStringLiteral("Rich Text Format");
inline const QString CFSTR_INETURL = QStringLiteral("UniformResourceLocator");
inline const QString CFSTR_INETURLW = QStringLiteral("UniformResourceLocatorW");
inline const QString CFSTR_FILEDESCRIPTOR = QStringLiteral("FileGroupDescriptor");
inline const QString CFSTR_FILEDESCRIPTORW = QStringLiteral("FileGroupDescriptorW");
inline const QString CFSTR_FILECONTENTS = QStringLiteral("FileContents");
inline const QString CFSTR_RFC822 = QStringLiteral("Internet Message (rfc822/rfc1522)");
inline const QString CFSTR_PREFERREDDROPEFFECT = QStringLiteral("Preferred DropEffect");
inline const QString CFSTR_PERFORMEDDROPEFFECT = QStringLiteral("Performed DropEffect");
inline const QString CFSTR_PASTESUCCEEDED = QStringLiteral("Paste Succeeded");

// The fourteen names in registration order.
const QStringList& OxProgramClipboardFormatNames();

// 0 for an empty name; the number itself for a decimal 1 to 18; else the id
// registered for the name (registered on first use, the same id afterwards).
quint16 GetClipboardFormatId(const QString& name);
// Ids up to 17: the standard display names; others: the registered name,
// empty when the id has none.
QString ClipboardFormatToName(quint16 id);

// The MIME type that carries a format in a QMimeData. The program's formats
// travel under types of their own ("application/x-corvelle-..."); text, HTML,
// RTF, images, file lists and mail messages under the types other programs
// on this desktop read. Unknown registered names get
// "application/x-corvelle-format;name=<percent-encoded name>".
QString ClipboardFormatToMimeType(quint16 id);
// The format of a MIME type; 0 for a type no format maps to.
quint16 MimeTypeToClipboardFormat(const QString& mimeType);

// Texts as the formats carry them: "ANSI" (the system's code page, UTF-8 on
// this system) and UTF-16, each with one terminating zero.
QByteArray OxAnsiTextBytes(const QString& text);
QByteArray OxWideTextBytes(const QString& text);
// Bytes read back: cut at the first zero (byte or code unit).
QString OxAnsiTextFromBytes(const QByteArray& bytes);
QString OxWideTextFromBytes(const QByteArray& bytes);

// A GUID text with or without braces, any case; braced gets the upper-case
// braced form. False for anything else.
bool OxParseGuidText(const QString& text, QString& braced);

// "cv://" + entity id without braces + "." + repository id without braces.
QString OxItemReferenceUrl(const TOxRQId& itemRQId);

// "Cv Items": one "repository id,entity id" line per entry, CRLF between,
// no trailing break; as ANSI text.
QByteArray OxBuildCvItemsText(const QList<TOxRQId>& relshipIds);
// Reads it back: text up to the first zero, lines split at their first ",";
// a line is taken only when both parts are GUID texts (any program may put
// this format on the clipboard).
QList<TOxRQId> OxParseCvItemsText(const QByteArray& bytes);

// "Cv Item Types" and the drop effects: exactly 4 bytes, little-endian.
QByteArray OxDwordBytes(quint32 value);
// False (value untouched) for any size but 4.
bool OxDwordFromBytes(const QByteArray& bytes, quint32& value);
// Bit n set for each item type code n below 32.
quint32 OxItemTypeSet(const QList<quint8>& itemTypes);

// "Cv Keywords": the comma text of the keyword paths (levels joined by tab).
QByteArray OxBuildCvKeywordsText(const QList<QStringList>& paths);
QList<QStringList> OxParseCvKeywordsText(const QByteArray& bytes);
// The plain-text form of the same copy: each tab shown as ", ".
QString OxKeywordsPlainText(const QList<QStringList>& paths);

// Shell file descriptors: a 32-bit count, then per file a descriptor of 332
// bytes (ANSI) or 592 bytes (UTF-16) with the name at byte 72 (260
// characters); flags at byte 0. The block is count x size + size + 4 bytes,
// as the program writes it.
constexpr int OxFileDescriptorSizeA = 332;
constexpr int OxFileDescriptorSizeW = 592;
constexpr int OxFileDescriptorNameOffset = 72;
constexpr int OxMaxPath = 260;
QByteArray OxBuildFileGroupDescriptor(const QStringList& names, bool wide, quint32 flags = 0);
// The names, each up to its first zero within its 260; false for a block
// smaller than 336 (ANSI) or 596 (UTF-16) bytes, or one too short for its count.
bool OxParseFileGroupDescriptor(const QByteArray& block, bool wide, QStringList& names);
// A caption made a valid file name, cut to 255 characters, then ".url".
QString OxShortcutFileName(const QString& caption);
// "[InternetShortcut]" CRLF "URL=" url CRLF, without a terminating zero.
QByteArray OxInternetShortcutBytes(const QString& url);

// What a paste or drop into the tree takes: the first format present, in the
// program's priority order. 0 when none is offered.
quint16 OxChoosePasteFormat(const QList<quint16>& offered);
// The formats a QMimeData offers, as ids (those of its types that map).
QList<quint16> OxMimeDataFormats(const QMimeData* data);
