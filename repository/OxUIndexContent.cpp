/*
 * Turns the content, descriptions, captions and custom-attribute strings of repository items into
 * rows of word indexes. Each request is served by a short-lived TOxIndexJob, which reads the
 * records, gets the text and hands the words to the service, or has the row deleted when there are
 * no words. File text is chosen by content type or extension: streams are scanned in blocks, while
 * formats whose converters read files go through a temporary copy. The size limits and the stop
 * signal travel together in TOxIndexTextLimits. An extraction that is stopped can give empty or
 * partial text, so the stop signal must be tested again before a row is written or deleted.
 */
#include "OxUIndexContent.h"

#include "HTMLPars.h"
#include "OxUCvLocalSchema.h"
#include "OxUDebugLog.h"
#include "OxUMSOfficeConverter.h"
#include "OxUMSOutlook.h"
#include "OxUMimeParser.h"
#include "OxUProcess.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsIndexWords.h"
#include "OxUToolsPath.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <limits>
#include <typeinfo>

namespace {

// The values of a request's EntityType, which decide what its EntityId names.
constexpr quint8 EntityItem = 0;
constexpr quint8 EntityRelationship = 1;
constexpr quint8 EntityExtension = 2;
// A bit of ItemFlags: an item that carries it still gets its description indexed, but its content
// is not read.
constexpr qint32 ItemFlagNoContentIndex = 4;
constexpr qint32 FileItemContentStored = 0x20;
// Used in two forms: compared with ExtnType as it stands, and as a bit position when records are
// read, where 1u << 1 gives the mask 2.
constexpr quint8 ExtnKindCAttribValue = 1;
constexpr qint16 CAttribStringValueType = 2;
// A stop is seen within one block.
constexpr qint64 ReadBlockSize = 1024 * 1024;

// The 82 MAPI properties whose strings the index takes from a message.
const quint16 MsgIndexedProps[] = { 0x0037, 0x0040, 0x0042, 0x0044, 0x004D, 0x0050, 0x005A, 0x0065, 0x0070, 0x0076,
    0x0078, 0x0C1A, 0x0C1F, 0x0E02, 0x0E03, 0x0E04, 0x0E1D, 0x1000, 0x1046, 0x3001, 0x3704, 0x3707, 0x3A00, 0x3A02,
    0x3A05, 0x3A06, 0x3A08, 0x3A09, 0x3A0A, 0x3A0B, 0x3A0C, 0x3A0D, 0x3A11, 0x3A15, 0x3A16, 0x3A17, 0x3A18, 0x3A19,
    0x3A1A, 0x3A1B, 0x3A1C, 0x3A1D, 0x3A1E, 0x3A1F, 0x3A20, 0x3A21, 0x3A23, 0x3A24, 0x3A25, 0x3A26, 0x3A27, 0x3A28,
    0x3A29, 0x3A2A, 0x3A2B, 0x3A2C, 0x3A2D, 0x3A2E, 0x3A2F, 0x3A30, 0x3A44, 0x3A45, 0x3A46, 0x3A48, 0x3A4B, 0x3A4C,
    0x3A4E, 0x3A4F, 0x3A51, 0x3A57, 0x3A58, 0x3A59, 0x3A5A, 0x3A5B, 0x3A5C, 0x3A5D, 0x3A5F, 0x3A60, 0x3A61, 0x3A62,
    0x3A63, 0x3A64 };

// Replaces one character by one, so the length stays the same and a cut made afterwards counts the
// same characters.
QString NoBreakToBlank(QString text)
{
    text.replace(QChar(0xA0), QLatin1Char(' '));
    return text;
}

// Compares beginnings rather than whole strings, so "text/html; charset=utf-8" counts as
// "text/html". For the same reason a short entry also takes in longer types that start with it.
bool TypeBegins(const QString& contentType, std::initializer_list<const char*> types)
{
    for (const char* type : types) {
        if (contentType.startsWith(QLatin1String(type), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The match is exact and case-sensitive: "PDF" or ".pdf" would match nothing. The extension has to
// come in lower case and without its dot, which is how IndexFile passes it.
bool ExtensionIn(const QString& extension, std::initializer_list<const char*> extensions)
{
    for (const char* candidate : extensions) {
        if (extension == QLatin1String(candidate))
            return true;
    }
    return false;
}

// The signal is optional: an empty function means the work cannot be stopped, and calling it
// unchecked would throw.
bool Stopped(const TOxIndexTextLimits& limits)
{
    return limits.Terminated && limits.Terminated();
}

// Plain ASCII comparisons, independent of the locale. A byte of 0x80 or above is no word byte and
// so ends a word.
bool IsWordByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Up to maxBytes from the stream's position, read in blocks; empty once the
// stop signal is seen.
QByteArray ReadBounded(TOxStream& source, qint64 maxBytes, const TOxIndexTextLimits& limits)
{
    // The buffer grows with what really arrives, so a large maxBytes costs no memory for a small
    // stream.
    QByteArray bytes;
    while (bytes.size() < maxBytes) {
        if (Stopped(limits))
            return QByteArray();
        // With maxBytes of 2.5 MiB the requests are 1 MiB, 1 MiB and 0.5 MiB, so the total never
        // passes the bound.
        const qint64 wanted = qMin<qint64>(ReadBlockSize, maxBytes - bytes.size());
        const qsizetype had = bytes.size();
        bytes.resize(had + wanted);
        // A negative result counts as nothing read; the resize below then takes back the part of
        // the buffer that was not filled.
        const qint64 got = qMax<qint64>(source.Read(bytes.data() + had, wanted), 0);
        bytes.resize(had + got);
        // A read that gives less than was asked for is taken as the end of the stream. FeedBlocks
        // differs here: it goes on until a read gives nothing.
        if (got < wanted)
            break;
    }
    return bytes;
}

// Feeds the rest of the stream to the scanner block by block until it has
// enough or the stop signal is seen.
template <class TScanner> void FeedBlocks(TOxStream& source, TScanner& scanner, const TOxIndexTextLimits& limits)
{
    // One buffer serves every round. It can stay uninitialized because the scanner is shown only
    // the first "got" bytes.
    QByteArray block(ReadBlockSize, Qt::Uninitialized);
    for (;;) {
        if (Stopped(limits))
            return;
        const qint64 got = qMax<qint64>(source.Read(block.data(), block.size()), 0);
        // The end of the stream reaches the scanner as an empty piece with "last" set, which lets
        // it finish a word or token it still holds. A scanner that is full answers false and needs
        // no such call.
        if (!scanner.Feed(QByteArrayView(block.constData(), got), got == 0))
            return;
        if (got == 0)
            return;
    }
}

// Words of binary data that arrives in pieces: a word may span two.
class TBinaryWordScanner {
public:
    // A maxChars of zero or less means no limit.
    TBinaryWordScanner(int minLength, qint64 maxChars)
        : FMinLength(minLength)
        , FMaxChars(maxChars)
    {
    }

    // False once the words reach the limit.
    bool Feed(QByteArrayView bytes, bool last)
    {
        for (const char c : bytes) {
            if (IsWordByte(c)) {
                // A word longer than the limit would be cut anyway.
                if (FMaxChars <= 0 || FWord.size() < FMaxChars)
                    FWord += QLatin1Char(c);
                // A letter or digit makes the next single zero byte acceptable again, see the
                // branch below.
                FZeroSkipped = false;
            } else if (c == 0 && !FWord.isEmpty() && !FZeroSkipped) {
                // One zero byte between word bytes is passed over, so UTF-16 text in the Latin
                // range is found too: the bytes H 0 i 0 0 give "Hi". The first zero after each
                // letter is skipped, and the second one in a row ends the word.
                FZeroSkipped = true;
            } else if (!FWord.isEmpty()) {
                EndWord();
                // The limit is tested only when a word ends, so FWords may run past it by part of
                // a word; Words() cuts the surplus.
                if (Full())
                    return false;
            }
        }
        // Without "last" an unfinished word stays in FWord, because its remaining letters may open
        // the next piece.
        if (last && !FWord.isEmpty())
            EndWord();
        return !Full();
    }

    QString Words() const { return FMaxChars > 0 ? FWords.left(FMaxChars) : FWords; }

private:
    // The blanks between the words count towards the limit as well.
    bool Full() const { return FMaxChars > 0 && FWords.size() >= FMaxChars; }

    void EndWord()
    {
        // With a minimum of 3, "ab" is dropped and "abc" becomes "abc " with the blank that parts
        // it from the next word.
        if (FWord.size() >= FMinLength)
            FWords += FWord + QLatin1Char(' ');
        FWord.clear();
        FZeroSkipped = false;
    }

    int FMinLength;
    qint64 FMaxChars;
    QString FWords;
    // The word being built; it lives on between calls of Feed.
    QString FWord;
    // True when the last byte was a zero that was passed over inside a word.
    bool FZeroSkipped = false;
};

// The text of RTF that arrives in pieces: a control word cut by the end of
// a piece waits for the next one.
class TRtfTextScanner {
public:
    explicit TRtfTextScanner(qint64 maxChars = 0)
        : FMaxChars(maxChars)
    {
    }

    // False once the text reaches the limit.
    bool Feed(QByteArrayView piece, bool last);
    QString Text() const { return FMaxChars > 0 ? FText.left(FMaxChars) : FText; }

private:
    // Groups nested deeper than this are skipped whole, so that a file of
    // braces cannot grow the group stack without end.
    static constexpr qsizetype MaxGroupDepth = 4096;
    // A control word with its number is far shorter; a longer run is taken
    // as it stands rather than carried on.
    static constexpr qsizetype MaxCarry = 256;

    // The stack can be asked for its last entry without a test, because the closing brace removes
    // an entry only while more than one is left.
    bool Skipping() const { return FDeepGroups > 0 || FSkipStack.last(); }
    void ControlWord(const QByteArray& word, const QByteArray& number);

    qint64 FMaxChars;
    QString FText;
    // The start of a token the last piece broke off, from its backslash on; the next Feed puts it
    // in front of the new piece.
    QByteArray FCarry;
    // One flag per open group, true where the group's text is dropped. The first entry stands for
    // text outside any group and stays for good.
    QList<bool> FSkipStack { false };
    // Open groups beyond the depth the stack may reach. They are only counted, so that each
    // closing brace still finds its opening one.
    qsizetype FDeepGroups = 0;
    int FUnicodeSkip = 1;
    int FPendingSkip = 0;
};

// Acts on one complete control word. A word it doesn't know changes nothing, and inside a skipped
// group even known ones are ignored, so such a group can neither add text nor change the fallback
// count.
void TRtfTextScanner::ControlWord(const QByteArray& word, const QByteArray& number)
{
    static const QSet<QByteArray> skippedDestinations
        = { "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer", "object", "themedata", "datastore",
              "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "mmathPr" };
    // These words open groups that hold tables, pictures or settings instead of body text. The
    // flag goes on the current group and is inherited by the groups inside it. In a group too deep
    // for the stack it must not be set, since the last entry belongs to an outer group whose later
    // text would be lost.
    if (skippedDestinations.contains(word)) {
        if (FDeepGroups == 0)
            FSkipStack.last() = true;
    } else if (Skipping()) {
    } else if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
        FText += QLatin1Char('\n');
    } else if (word == "tab" || word == "cell") {
        FText += QLatin1Char('\t');
    } else if (word == "uc") {
        FUnicodeSkip = number.toInt();
    } else if (word == "u") {
        int code = number.toInt();
        if (code < 0)
            code += 65536;
        FText += QChar(char16_t(code));
        // After the character stands a substitute for readers without Unicode; keeping it would
        // put the character into the text twice.
        FPendingSkip = FUnicodeSkip;
    }
}

bool TRtfTextScanner::Feed(QByteArrayView piece, bool last)
{
    // With the carried bytes in front, a token that was cut is parsed again from its backslash as
    // if it had never been split.
    const QByteArray rtf = FCarry + piece.toByteArray();
    FCarry.clear();
    qsizetype i = 0;
    const qsizetype n = rtf.size();
    const auto isLetter
        = [&](qsizetype at) { return (rtf[at] >= 'a' && rtf[at] <= 'z') || (rtf[at] >= 'A' && rtf[at] <= 'Z'); };
    while (i < n) {
        // Tested before each token, so scanning ends soon after the limit is reached, and the rest
        // of the piece is not looked at.
        if (FMaxChars > 0 && FText.size() >= FMaxChars)
            return false;
        const char c = rtf[i];
        if (c == '{') {
            // Once a group is counted as deep, all groups inside it must be counted too; otherwise
            // the closing braces would take entries off the stack in the wrong order.
            if (FDeepGroups > 0 || FSkipStack.size() >= MaxGroupDepth)
                ++FDeepGroups;
            else
                FSkipStack << FSkipStack.last();
            ++i;
        } else if (c == '}') {
            // Deep groups are closed first, as they are the innermost. A surplus closing brace is
            // ignored, so the first entry of the stack survives unbalanced input.
            if (FDeepGroups > 0)
                --FDeepGroups;
            else if (FSkipStack.size() > 1)
                FSkipStack.removeLast();
            ++i;
        } else if (c == '\\') {
            // Everything from here to the end of the token is carried over if the piece ends too
            // early.
            const qsizetype start = i;
            // Where the piece ends inside the token, the rest comes next.
            const auto cut = [&] { return i >= n && !last && n - start < MaxCarry; };
            ++i;
            // The piece ended right after the backslash, so it isn't yet known what kind of token
            // this is.
            if (cut()) {
                FCarry = rtf.mid(start);
                return true;
            }
            // Reached only in the last piece: a lone backslash at the very end is dropped.
            if (i >= n)
                break;
            const char next = rtf[i];
            // A hex escape needs two digits after the quote. With "\'e" at the end of a piece the
            // escape waits for the rest.
            if (next == '\'' && i + 2 >= n && !last && n - start < MaxCarry) {
                FCarry = rtf.mid(start);
                return true;
            }
            if (next == '\'' && i + 2 < n) {
                bool ok = false;
                // The two digits are one byte: \'e9 is 0xE9, which as Latin-1 gives é. Digits that
                // are not hexadecimal are passed over and add no text.
                const int code = rtf.mid(i + 1, 2).toInt(&ok, 16);
                i += 3;
                if (FPendingSkip > 0) {
                    --FPendingSkip;
                } else if (ok && !Skipping()) {
                    FText += QString::fromLatin1(QByteArray(1, char(code)));
                }
            } else if (next == '*') {
                // \* marks a group that readers may ignore when they don't know its kind; here
                // such a group is always skipped.
                if (FDeepGroups == 0)
                    FSkipStack.last() = true;
                ++i;
            } else if (isLetter(i)) {
                const qsizetype wordStart = i;
                while (i < n && isLetter(i))
                    ++i;
                const QByteArray word = rtf.mid(wordStart, i - wordStart);
                const qsizetype numberStart = i;
                if (i < n && rtf[i] == '-')
                    ++i;
                while (i < n && rtf[i] >= '0' && rtf[i] <= '9')
                    ++i;
                const QByteArray number = rtf.mid(numberStart, i - numberStart);
                // The delimiting blank may be the first byte of the next piece.
                if (cut()) {
                    FCarry = rtf.mid(start);
                    return true;
                }
                // One blank after a control word only ends it: "\par Text" gives a line break and
                // "Text". A second blank would be text.
                if (i < n && rtf[i] == ' ')
                    ++i;
                ControlWord(word, number);
            } else {
                // An escaped character: \\, \{, \} and the rest.
                if (!Skipping() && (next == '\\' || next == '{' || next == '}'))
                    FText += QLatin1Char(next);
                // Other escaped signs go without a trace, so an optional hyphen doesn't split a
                // word: "co\-operate" gives "cooperate".
                ++i;
            }
        } else {
            // Line breaks in the RTF source only lay out the file. Those of the text come from
            // words such as \par.
            if (c != '\r' && c != '\n') {
                if (FPendingSkip > 0)
                    --FPendingSkip;
                else if (!Skipping())
                    FText += QLatin1Char(c);
            }
            ++i;
        }
    }
    // False tells FeedBlocks to stop reading the stream.
    return FMaxChars <= 0 || FText.size() < FMaxChars;
}

QString StreamBinaryWords(TOxStream& source, const QByteArray& head, const TOxIndexTextLimits& limits)
{
    // "head" holds bytes the caller already took from the stream. They go through the same
    // scanner, so a word that begins in them and goes on in the stream stays whole.
    TBinaryWordScanner scanner(limits.MinIndexWordLenBinaryFile, limits.MaxContentLength);
    if (scanner.Feed(head, false))
        FeedBlocks(source, scanner, limits);
    return scanner.Words();
}

QString StreamRtfText(TOxStream& source, const QByteArray& head, const TOxIndexTextLimits& limits)
{
    TRtfTextScanner scanner(limits.MaxContentLength);
    // When the head alone fills the limit, the stream is not read any further.
    if (scanner.Feed(head, false))
        FeedBlocks(source, scanner, limits);
    return scanner.Text();
}

// RTF when it begins as RTF (or the caller knows it is); a note's HTML (the
// stored form of the note editor) by its text; else binary words.
QString StreamRtfOrBinaryText(TOxStream& source, bool rtf, const TOxIndexTextLimits& limits)
{
    // Five bytes are just enough for "{\rtf". They are gone from the stream afterwards, so each
    // branch below has to pass them on as the head.
    const QByteArray head = ReadBounded(source, 5, limits);
    if (rtf || head.startsWith("{\\rtf"))
        return StreamRtfText(source, head, limits);
    // Blanks before the first "<" are tolerated only within these five bytes.
    if (head.trimmed().startsWith('<')) {
        // Tags take up part of what is read, so with a limit of 1000 characters up to 4000 bytes
        // follow the head, and the cut comes after the tags are gone.
        const qint64 maxChars = limits.MaxContentLength;
        return NoBreakToBlank(HtmlToPlainText(head + ReadBounded(source, maxChars * 4, limits))).left(maxChars);
    }
    return StreamBinaryWords(source, head, limits);
}

// Lets the external converter write its text to a temporary file and reads that back. Without a
// usable program, or when the run fails, the result is an empty text and not an exception.
QString PdfText(const QString& path, const TOxIndexTextLimits& limits)
{
    if (limits.PdfToTextExePath.isEmpty() || !QFileInfo(limits.PdfToTextExePath).isExecutable())
        return QString();
    const QString output = JoinPath(GetTmpDir(),
        MakeUniqueFileName(
            GetTmpDir(), QStringLiteral("idxSvcP2T%1.txt").arg(QDateTime::currentMSecsSinceEpoch(), 0, 16)));
    // Set up before the converter starts, so its output goes on every way out. The QFile below is
    // declared later and therefore closed before the removal.
    struct TRemove {
        QString Path;
        ~TRemove() { QFile::remove(Path); }
    } removeOutput { output };
    // No more is read than the limit: a converter that writes beyond it is
    // stopped rather than left to fill the disk.
    const qint64 maxOutput = limits.MaxContentLength;
    // Tells a run that was ended because there was enough text from one that was stopped or timed
    // out.
    bool outputFull = false;
    TOxProcessOptions options;
    options.WorkingFolder = QFileInfo(limits.PdfToTextExePath).absolutePath();
    options.TimeoutMs = limits.PdfTimeoutMs;
    options.Priority = TOxProcessPriority::Idle;
    options.KillOnTimeout = true;
    // Holds references to local variables, so "options" must not be used after this function
    // returns.
    options.Cancelled = [&] {
        if (Stopped(limits))
            return true;
        // Before the converter has created its file the size is 0, which doesn't count as full.
        outputFull = QFileInfo(output).size() > maxOutput;
        return outputFull;
    };
    // Absolute paths, so a file named "-x.pdf" never reads as an option.
    const TOxProcessResult result = OxRunProcess(
        limits.PdfToTextExePath, { QFileInfo(path).absoluteFilePath(), QFileInfo(output).absoluteFilePath() }, options);
    // A run cut off because the output was full is not finished, yet its text is good up to the
    // limit and is used. A run ended by the time limit gives nothing.
    if ((!result.Finished && !outputFull) || Stopped(limits))
        return QString();
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The limit is applied to bytes here, before decoding.
    return DecodeTextBuffer(file.read(maxOutput));
}

// PDF and the zip packages of office suites.
bool IsZipPackage(const QString& contentType, const QString& extension)
{
    // Either sign is enough: a known type with a strange extension matches, and so does a known
    // extension with a general type. PDF is in the list because it too can only be read from a
    // file.
    return TypeBegins(contentType,
               { "application/pdf", "application/vnd.openxmlformats-officedocument.",
                   "application/vnd.ms-word.document.macroEnabled.12", "application/vnd.sun.xml.base",
                   "application/vnd.oasis.opendocument." })
        || ExtensionIn(extension,
            { "pdf", "docx", "docm", "pptx", "potx", "pptm", "potm", "xlsx", "xlsm", "odb", "odf", "odg", "odm", "odp",
                "ods", "odt", "otg", "oth", "otp", "ots", "ott" });
}

// The binary formats of Word, Excel and PowerPoint: null for any other
// (their zip packages share the beginning of the content type).
const char* OfficeApplication(const QString& contentType, const QString& extension)
{
    // Must come first. An "xlsm" file may have a type that begins with "application/vnd.ms-excel"
    // and would otherwise go to the converter for the old binary format.
    if (IsZipPackage(contentType, extension))
        return nullptr;
    // The returned name is more than a label for the log: OfficeText compares it to choose the
    // converter's method, so the two must be changed together.
    if (TypeBegins(contentType, { "application/vnd.ms-powerpoint" }) || ExtensionIn(extension, { "ppt", "pot" }))
        return "MS PowerPoint";
    if (TypeBegins(contentType, { "application/vnd.ms-excel" }) || ExtensionIn(extension, { "xls" }))
        return "MS Excel";
    if (TypeBegins(contentType, { "application/msword" }) || ExtensionIn(extension, { "doc" }))
        return "MS Word";
    return nullptr;
}

// A document the converter cannot read is indexed by its binary words.
QString OfficeText(const QString& path, const char* application, const TOxIndexTextLimits& limits)
{
    // Only exceptions of the Exception family lead to the fallback below; others pass on to the
    // caller.
    try {
        TOxMSOfficeConverter converter;
        converter.Cancelled = limits.Terminated;
        // Enough UTF-8 for the characters the index takes.
        converter.MaxOutputBytes = qint64(limits.MaxContentLength) * 4;
        QString text;
        if (qstrcmp(application, "MS Word") == 0)
            text = converter.WordToText(path);
        else if (qstrcmp(application, "MS Excel") == 0)
            text = converter.ExcelToText(path);
        else
            text = converter.PowerPointToText(path);
        // The byte limit allows four bytes per character, so text with fewer bytes each can still
        // be too long and is cut here.
        return text.left(limits.MaxContentLength);
    } catch (const Exception& error) {
        DebugLog(QStringLiteral(
                     "AddIndexContentDoc: Error getting %1 text with OfficeConv. File=%2, ExceptionClass=%3 Msg=%4")
                     .arg(QLatin1String(application), path, QStringLiteral("EOxOfficeConverter"), error.Message()),
            3);
    }
    // A stop may be what made the converter throw. The file is then not read a second time for its
    // binary words.
    if (Stopped(limits))
        return QString();
    TOxFileStream source(path, fmOpenRead | fmShareDenyNone);
    return StreamBinaryWords(source, QByteArray(), limits);
}

QString MsgStorageText(TOxMsgStorage& storage)
{
    QString text;
    for (const quint16 prop : MsgIndexedProps) {
        // A string property can be stored as 8-bit or as Unicode text, so both types are asked
        // for. When both hold a value, both go into the text, which does no harm to a word index.
        for (const quint16 type : { OxMsgPropTypeString8, OxMsgPropTypeUnicode }) {
            const QString value = storage.ReadStringProp(prop, type);
            if (!value.isEmpty())
                text += value + QLatin1Char(' ');
        }
    }
    return text;
}

// The rest of the stream into a new temporary file, block by block; empty
// when stopped meanwhile (nothing is left behind then).
QString CopyToTempFile(TOxStream& source, const QString& extension, const TOxIndexTextLimits& limits)
{
    // The dot is added here, so the extension is passed without one. The suffix matters because
    // readers and the type lookup go by the file's name.
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const QString copy = CreateUniqueTempFile(GetTmpDir(), QStringLiteral("idxContent"), suffix);
    try {
        // The stream lives only inside this block, so the copy is closed before its path is
        // returned to a reader.
        TOxFileStream target(copy, fmOpenWrite | fmShareExclusive);
        QByteArray block(ReadBlockSize, Qt::Uninitialized);
        for (;;) {
            if (Stopped(limits)) {
                QFile::remove(copy);
                return QString();
            }
            // Reads until nothing comes, so a short read in the middle doesn't cut the copy.
            const qint64 got = qMax<qint64>(source.Read(block.data(), block.size()), 0);
            if (got == 0)
                break;
            target.WriteBuffer(block.constData(), got);
        }
    } catch (...) {
        // A copy that failed half-way, for instance on a full disk, must not stay behind, as the
        // caller never learns its name.
        QFile::remove(copy);
        throw;
    }
    return copy;
}

// The rest of the stream as a temporary file for a reader that needs one,
// removed when the reader is done; empty when stopped meanwhile.
QString ReadThroughTempCopy(TOxStream& source, const QString& extension, const TOxIndexTextLimits& limits,
    const std::function<QString(const QString&)>& read)
{
    const QString copy = CopyToTempFile(source, extension, limits);
    if (copy.isEmpty())
        return QString();
    // Also removes the copy when the reader throws.
    struct TRemove {
        QString Path;
        ~TRemove() { QFile::remove(Path); }
    } removeCopy { copy };
    return read(copy);
}

// An Outlook message is a file system of its own: one held in memory must be
// whole. A larger one than the limit is read from a temporary copy.
QString MsgStreamText(TOxStream& source, const TOxIndexTextLimits& limits)
{
    // Counted from the current position, since only the rest of the stream is read.
    const qint64 size = source.GetSize() - source.GetPosition();
    if (size <= limits.MaxParsedBytes)
        return MsgText(ReadBounded(source, size, limits)).left(limits.MaxContentLength);
    return ReadThroughTempCopy(source, QStringLiteral("msg"), limits, [&](const QString& copy) {
        return MsgStorageText(*TOxMsgStorage::OpenFile(copy)).left(limits.MaxContentLength);
    });
}

} // namespace

// ---- Text of one file ----

bool ExtractionNeedsFile(const QString& contentType, const QString& extension)
{
    // The answer decides in IndexFile whether stored content can be read as a stream or needs a
    // temporary copy first, so it must be true for each format whose converter takes a path.
    return IsZipPackage(contentType, extension) || OfficeApplication(contentType, extension) != nullptr;
}

// The rules in their order; "type" matches the content type's beginning.
QString ExtractStreamText(
    TOxStream& source, const QString& contentType, const QString& extension, const TOxIndexTextLimits& limits)
{
    // The first rule that matches by type or extension wins. PDF and zip packages have no rule
    // here and would end as binary words; callers with such content ask ExtractionNeedsFile first
    // and use ExtractFileText.
    const qint64 maxChars = limits.MaxContentLength;
    // Markup shrinks when its tags go: a few times the limit is read.
    if (TypeBegins(contentType, { "text/html" }) || ExtensionIn(extension, { "htm", "html" })
        || TypeBegins(contentType, { "text/xml" }) || ExtensionIn(extension, { "xml" }))
        return NoBreakToBlank(HtmlToPlainText(ReadBounded(source, maxChars * 4, limits))).left(maxChars);
    if (TypeBegins(contentType, { "text/plain" }) || ExtensionIn(extension, { "txt" }))
        return DecodeTextBuffer(ReadBounded(source, maxChars, limits));
    if (TypeBegins(contentType, { "application/rtf" }) || ExtensionIn(extension, { "rtf" }))
        return StreamRtfText(source, QByteArray(), limits);
    if (TypeBegins(contentType, { "application/rvf" }) || ExtensionIn(extension, { "rvf" }))
        return StreamRtfOrBinaryText(source, false, limits);
    // Null for zip packages, so only the old binary formats go this way.
    if (const char* application = OfficeApplication(contentType, extension)) {
        // The converters read files: the stream goes to a copy first.
        return ReadThroughTempCopy(
            source, extension, limits, [&](const QString& copy) { return OfficeText(copy, application, limits); });
    }
    if (TypeBegins(contentType, { "message/rfc822" }) || ExtensionIn(extension, { "eml", "mht" }))
        return MimePartsText(ReadBounded(source, limits.MaxParsedBytes, limits)).left(maxChars);
    if (ExtensionIn(extension, { "msg" }))
        return MsgStreamText(source, limits);
    // Everything without a rule of its own, including unknown types, is searched for runs of
    // letters and digits.
    return StreamBinaryWords(source, QByteArray(), limits);
}

QString ExtractFileText(
    const QString& path, const QString& contentType, const QString& extension, const TOxIndexTextLimits& limits)
{
    // PDF has to be handled first: ExtractionNeedsFile is true for it as well, and the next rule
    // would give it to the reader of zip packages.
    if (TypeBegins(contentType, { "application/pdf" }) || ExtensionIn(extension, { "pdf" }))
        return PdfText(path, limits);
    const char* application = OfficeApplication(contentType, extension);
    // A format that needs a file but has no Office application can only be a zip package at this
    // point.
    if (ExtractionNeedsFile(contentType, extension) && !application)
        return TOxMSOfficeConverter().OpenXmlToText(path, limits.MaxContentLength);
    // A folder or a file that has gone gives an empty text.
    if (!QFileInfo(path).isFile())
        return QString();
    if (application)
        return OfficeText(path, application, limits);
    // Read where it lies, whatever its size.
    if (ExtensionIn(extension, { "msg" }) && !TypeBegins(contentType, { "message/rfc822" }))
        return MsgStorageText(*TOxMsgStorage::OpenFile(path)).left(limits.MaxContentLength);
    // Reached by the formats that can be streamed, and by a "msg" file whose type says
    // message/rfc822, which is then read as a MIME message.
    TOxFileStream source(path, fmOpenRead | fmShareDenyNone);
    return ExtractStreamText(source, contentType, extension, limits);
}

QString BinaryWords(const QByteArray& bytes, int minLength, qint64 maxChars)
{
    TBinaryWordScanner scanner(minLength, maxChars);
    // The whole data is one piece, so "last" is set at once; otherwise a word at the very end
    // would be lost.
    scanner.Feed(bytes, true);
    return scanner.Words();
}

QString BinaryFileWords(const QString& path, int minLength, qint64 maxChars, const std::function<bool()>& terminated)
{
    QFile file(path);
    // A trial open: a file that cannot be read gives an empty result before a stream is made for
    // it.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    file.close();
    TOxIndexTextLimits limits;
    limits.MinIndexWordLenBinaryFile = minLength;
    // Brings the limit into the range of qint32. A negative value becomes 0, which the scanner
    // takes as no limit, and one above 2147483647 becomes 2147483647.
    limits.MaxContentLength = qint32(qBound<qint64>(0, maxChars, qint64(std::numeric_limits<qint32>::max())));
    limits.Terminated = terminated;
    TOxFileStream source(path, fmOpenRead | fmShareDenyNone);
    return StreamBinaryWords(source, QByteArray(), limits);
}

QString RtfToPlainText(const QByteArray& rtf)
{
    // Made without a limit, so the whole text is returned.
    TRtfTextScanner scanner;
    scanner.Feed(rtf, true);
    return scanner.Text();
}

namespace {

// Walks the tree of parts depth first and adds plain and HTML text in the order found. A part of
// another type adds nothing itself, but its children are still visited. The blank after each part
// keeps the last word of one from joining the first of the next.
void CollectMimeText(const IOxMimePart& part, QString& text, int depth)
{
    // Ends the recursion on deeply nested messages, which would otherwise use up the call stack.
    if (depth > TOxMimeDocument::MaxDepth)
        return;
    if (part.GetContentType() == QLatin1String("text")) {
        if (part.GetContentSubtype() == QLatin1String("plain")) {
            text += DecodeTextBuffer(part.GetBody()) + QLatin1Char(' ');
        } else if (part.GetContentSubtype() == QLatin1String("html")) {
            text += NoBreakToBlank(HtmlToPlainText(part.GetBody())) + QLatin1Char(' ');
        }
    }
    for (int i = 0; i < part.GetPartCount(); ++i)
        CollectMimeText(*part.GetPart(i), text, depth + 1);
}

} // namespace

// Takes every text part, so an alternative message gives both its plain and its HTML form, and
// attached texts count too. MimeBodyText takes one part only.
QString MimePartsText(const QByteArray& message)
{
    TOxMimeDocument document;
    document.LoadFromBytes(message);
    QString text;
    CollectMimeText(*document.GetRoot(), text, 0);
    return text;
}

QString MimeBodyText(const QByteArray& message)
{
    TOxMimeDocument document;
    document.LoadFromBytes(message);
    // The part belongs to "document", so the pointer is good only as long as that lives.
    const IOxMimePart* body = FindMimeBodyPart(document.GetRoot(), false);
    // No body, or one that isn't text, gives an empty result.
    if (!body || body->GetContentType() != QLatin1String("text"))
        return QString();
    if (body->GetContentSubtype() == QLatin1String("plain"))
        return DecodeTextBuffer(body->GetBody());
    if (body->GetContentSubtype() == QLatin1String("html"))
        return NoBreakToBlank(HtmlToPlainText(body->GetBody()));
    return QString();
}

QString MsgText(const QByteArray& message)
{
    return MsgStorageText(*TOxMsgStorage::OpenBytes(message));
}

QString FindPdfToTextProgram(const QString& programFolder)
{
    const QString name = QStringLiteral("pdftotext");
    const QString binaries = JoinPath(programFolder, QStringLiteral("Binaries"));
    const QString bundled = JoinPath(binaries, name);
    // The program in the folder goes before one on the PATH. An empty folder name skips this test,
    // so that a relative "Binaries" folder isn't tried.
    if (!programFolder.isEmpty() && QFileInfo(bundled).isFile() && QFileInfo(bundled).isExecutable())
        return bundled;
    const QString system = QStandardPaths::findExecutable(name);
    if (system.isEmpty()) {
        // An empty result is no error for the callers: PdfText then returns no text.
        DebugLog(QStringLiteral("Index service: \"pdftotext\" is neither in \"%1\" nor on the PATH (\"%2\"); PDF "
                                "files are not indexed. Install poppler-utils to index them.")
                     .arg(binaries, qEnvironmentVariable("PATH")),
            1);
    }
    return system;
}

// The extension is returned in the case it was written in, without its dot; IndexFile lowers it
// before comparing.
QString IndexUrlExtension(const QString& url)
{
    QString name;
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        QString rest = url.mid(scheme + 3);
        // The query and fragment go first, as they may hold slashes and dots of their own:
        // "host/a/report.pdf?v=1.2/x" must give "pdf" and not "2/x" or nothing.
        const qsizetype query = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (query >= 0)
            rest.truncate(query);
        const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
        // Only a host name is left, and its last part, such as "net" in "host.net", is no file
        // extension.
        if (slash < 0)
            return QString();
        name = rest.mid(slash + 1);
    } else {
        name = QFileInfo(url).fileName();
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "archive.tar.gz" gives "gz", a name without a dot or with one at its end gives an empty
    // string.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// ---- The request handler ----

namespace {

// Serves a single request. It keeps references to the service, the repository and the request, so
// all three must outlive it; ServeRequest makes it as a temporary for one call.
class TOxIndexJob {
public:
    TOxIndexJob(
        TOxIndexService& service, IOxCvRepository& repository, qint32 session, const TOxIndexServiceReq& request)
        : FService(service)
        , FRepository(repository)
        , FSession(session)
        , FRequest(request)
    {
        // The limits are taken over once, so a change in the service counts from the next request
        // on. The stop signal is asked anew each time.
        FLimits.MaxContentLength = service.MaxContentLength;
        FLimits.MinIndexWordLenBinaryFile = service.MinIndexWordLenBinaryFile;
        FLimits.PdfToTextExePath = service.PdfToTextExePath;
        FLimits.PdfTimeoutMs = service.PdfTimeoutMs;
        FLimits.Terminated = [&service] { return service.Terminated(); };
    }

    bool Serve();

private:
    IOxCvRepositoryLocal& Local();
    void WriteRow(qint32 table, qint16 textType, const QString& textId, const QString& text);
    void DeleteRow(qint32 table, const QString& textId);
    bool IndexDescription(bool withContent);
    bool IndexContent(const TOxCvItemRec& item);
    bool IndexCaption();
    bool IndexItemCaptions(const QString& itemId);
    bool IndexExtensionStrings();
    bool IndexItemStrings(const QString& itemId);
    bool IndexNote(const TOxCvItemRec& item);
    bool IndexEmail(const TOxCvItemRec& item);
    bool IndexFile(const TOxCvItemRec& item);
    // Runs read over the item's stored content at its start.
    QString ReadStoredContent(const QString& itemId, const std::function<QString(TOxStream&)>& read);
    void WriteContent(const TOxCvItemRec& item, qint16 textType, const QString& text);

    TOxIndexService& FService;
    IOxCvRepository& FRepository;
    qint32 FSession;
    const TOxIndexServiceReq& FRequest;
    TOxIndexTextLimits FLimits;
};

IOxCvRepositoryLocal& TOxIndexJob::Local()
{
    auto* local = dynamic_cast<IOxCvRepositoryLocal*>(&FRepository);
    if (!local)
        throw EOxRepositoryException(
            QStringLiteral("The index service serves local repositories only"), reInvalidOperation);
    return *local;
}

// The words are made here, with no lock held; the service writes the row
// with the batch of requests it serves.
void TOxIndexJob::WriteRow(qint32 table, qint16 textType, const QString& textId, const QString& text)
{
    // Called for its check alone: it throws for a repository that isn't local before a row is
    // touched.
    Local();
    // No pairs: the search matches phrases by position.
    const QString words = GetIndexWords(text);
    // Must stand before both branches. The readers return empty text when stopped, and without
    // this test that would delete a good row.
    if (FService.Terminated())
        return;
    // A text without words removes the row, so words from an earlier state of the item are no
    // longer found.
    if (!words.trimmed().isEmpty())
        FService.WriteWordIndexRow(table, textId, textType, words);
    else
        FService.DeleteWordIndexRow(table, textId);
}

void TOxIndexJob::DeleteRow(qint32 table, const QString& textId)
{
    Local();
    FService.DeleteWordIndexRow(table, textId);
}

// The result is that of the content step. Requests about descriptions, captions, strings or
// deletion answer false however they end.
bool TOxIndexJob::Serve()
{
    switch (FRequest.EntityType) {
    case EntityItem:
        switch (FRequest.ReqType) {
        case isrAdd:
            return IndexDescription(true);
        case isrAddContent: {
            TOxCvItemRec item;
            // The item may be gone by the time its request is served; then there is nothing to
            // index.
            if (!FRepository.ReadItemRec(FSession, FRequest.Entity.EntityId, item))
                return false;
            if (item.ItemFlags & ItemFlagNoContentIndex)
                return false;
            return IndexContent(item);
        }
        case isrAddDescription:
            IndexDescription(false);
            return false;
        case isrDelete:
            // The caption row is keyed by the item too: it goes with the item.
            DeleteRow(tnWordIndexContent, FRequest.Entity.EntityId);
            // The three rows lie in tables of their own, so each needs its own deletion.
            DeleteRow(tnWordIndexDescriptions, FRequest.Entity.EntityId);
            DeleteRow(tnWordIndexCaptions, FRequest.Entity.EntityId);
            return false;
        case isrCAttribText:
            IndexItemStrings(FRequest.Entity.EntityId);
            return false;
        case isrReindex:
            // False means the item no longer exists; its caption row has then been deleted and the
            // other steps would find nothing to read.
            if (!IndexItemCaptions(FRequest.Entity.EntityId))
                return false;
            IndexItemStrings(FRequest.Entity.EntityId);
            return IndexDescription(true);
        default:
            return false;
        }
    case EntityRelationship:
        // A Delete names the item whose holding place went.
        if (FRequest.ReqType == isrAdd)
            IndexCaption();
        else if (FRequest.ReqType == isrDelete)
            IndexItemCaptions(FRequest.Entity.EntityId);
        return false;
    case EntityExtension:
        if (FRequest.ReqType == isrAdd || FRequest.ReqType == isrCAttribText)
            IndexExtensionStrings();
        return false;
    default:
        return false;
    }
}

bool TOxIndexJob::IndexDescription(bool withContent)
{
    TOxCvItemRec item;
    if (!FRepository.ReadItemRec(FSession, FRequest.Entity.EntityId, item))
        return false;
    // Written before the flag is tested, so an item kept out of content indexing can still be
    // found by its description.
    WriteRow(tnWordIndexDescriptions, item.ItemType, item.Id, item.Descrip);
    if (!withContent || (item.ItemFlags & ItemFlagNoContentIndex))
        return false;
    return IndexContent(item);
}

bool TOxIndexJob::IndexContent(const TOxCvItemRec& item)
{
    const bool hasContentStep = item.ItemType == OxContentTypeFile || item.ItemType == OxContentTypeNote
        || item.ItemType == OxContentTypeDiscPosting || item.ItemType == OxContentTypeEmail;
    // Other item types have no content to read.
    if (!hasContentStep)
        return FRequest.ReqType == isrAdd;
    // Text sent with the request takes the place of the stored content and nothing is extracted.
    // For a discussion posting this is the only way to a content row, as the switch below has no
    // case for it.
    if (!FRequest.TextContent.isEmpty()) {
        WriteContent(item, item.ItemType, FRequest.TextContent);
        return true;
    }
    switch (item.ItemType) {
    case OxContentTypeNote:
        return IndexNote(item);
    case OxContentTypeEmail:
        return IndexEmail(item);
    case OxContentTypeFile:
        return IndexFile(item);
    default:
        return false;
    }
}

void TOxIndexJob::WriteContent(const TOxCvItemRec& item, qint16 textType, const QString& text)
{
    // The cut is repeated here because text from a request, or with addresses added in front, has
    // not passed through a reader's limit.
    WriteRow(tnWordIndexContent, textType, item.Id, text.left(FService.MaxContentLength));
}

QString TOxIndexJob::ReadStoredContent(const QString& itemId, const std::function<QString(TOxStream&)>& read)
{
    std::unique_ptr<TOxStream> stream = FRepository.OpenContentReadStream(FSession, itemId);
    // An item without stored content gives the same empty text as a reader that finds no words.
    if (!stream)
        return QString();
    QString result;
    try {
        stream->SetPosition(0);
        result = read(*stream);
    } catch (...) {
        // The stream goes back to the repository on both ways out; the exception is passed on only
        // after that.
        FRepository.ReleaseContentStream(FSession, std::move(stream));
        throw;
    }
    FRepository.ReleaseContentStream(FSession, std::move(stream));
    return result;
}

bool TOxIndexJob::IndexNote(const TOxCvItemRec& item)
{
    TOxCvNoteItemRec note;
    if (!FRepository.ReadNoteRec(FSession, item.Id, note))
        return false;
    QString text;
    try {
        // With a NoteFormat of 0 the content is read as RTF even if it doesn't begin like it; for
        // other formats the first bytes decide.
        text = ReadStoredContent(
            item.Id, [&](TOxStream& content) { return StreamRtfOrBinaryText(content, note.NoteFormat == 0, FLimits); });
    } catch (const Exception& error) {
        DebugLog(QStringLiteral("Exception ") + error.Message(), 2);
        return false;
    }
    // The text may have been cut short by the stop, so it must not be written.
    if (FService.Terminated())
        return false;
    if (!text.isEmpty())
        WriteContent(item, OxContentTypeNote, text);
    return true;
}

bool TOxIndexJob::IndexEmail(const TOxCvItemRec& item)
{
    TOxCvEmailItemRec email;
    TOxCvDocBaseItemRec document;
    if (!FRepository.ReadEmailRec(FSession, item.Id, email)
        || !FRepository.ReadDocBaseItemRec(FSession, item.Id, document))
        return false;
    // The extension picks the reader. With any other than "msg" or "eml" the text stays empty, and
    // WriteRow then deletes the row.
    const QString extension = document.ContentFileExtn.toLower();
    QString text;
    try {
        if (extension == QLatin1String("msg")) {
            text = ReadStoredContent(item.Id, [&](TOxStream& content) { return MsgStreamText(content, FLimits); });
        } else if (extension == QLatin1String("eml")) {
            text = ReadStoredContent(item.Id, [&](TOxStream& content) {
                return MimeBodyText(ReadBounded(content, FLimits.MaxParsedBytes, FLimits));
            });
            // Each value is put in front, so the result reads BCC, CC, To, From, body. Being
            // first, the addresses survive when a long body is cut to the limit.
            for (const QString& raw : { email.FromRaw, email.ToRaw, email.CCRaw, email.BCCRaw }) {
                if (!raw.isEmpty())
                    text = raw + QLatin1Char(' ') + text;
            }
        }
    } catch (const Exception& error) {
        DebugLog(QStringLiteral("Exception ") + error.Message(), 2);
        return false;
    }
    if (FService.Terminated())
        return false;
    WriteContent(item, OxContentTypeEmail, text);
    return true;
}

// Stored content, or a local file the item points to. An address on the
// web is never fetched here: the indexer would send the item's stored
// credentials to whatever the address names.
bool TOxIndexJob::IndexFile(const TOxCvItemRec& item)
{
    TOxCvFileItemRec file;
    TOxCvDocBaseItemRec document;
    if (!FRepository.ReadFileItemRec(FSession, item.Id, file)
        || !FRepository.ReadDocBaseItemRec(FSession, item.Id, document))
        return false;
    const bool stored = (file.FileItemFlags & FileItemContentStored) != 0;
    QString source;
    QString extension;
    // Stays empty unless a copy is made. The guard below holds a reference, so it sees a path
    // assigned later, and it never removes the user's own local file.
    QString copy;
    struct TRemove {
        QString& Path;
        ~TRemove()
        {
            if (!Path.isEmpty())
                QFile::remove(Path);
        }
    } removeCopy { copy };
    if (stored) {
        // The type is looked up by a made-up name, "x." and the extension, and by extension only,
        // so no such file needs to exist.
        extension = document.ContentFileExtn.toLower();
        const QString contentType
            = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension).name();
        // Only the converters that read files get a copy on disk.
        if (!ExtractionNeedsFile(contentType, extension)) {
            const QString text = ReadStoredContent(item.Id,
                [&](TOxStream& content) { return ExtractStreamText(content, contentType, extension, FLimits); });
            if (FService.Terminated())
                return false;
            WriteContent(item, OxContentTypeFile, text);
            return true;
        }
        // The stream is released once the copy is complete, so the repository's stream isn't held
        // while a slow converter runs.
        copy = ReadStoredContent(
            item.Id, [&](TOxStream& content) { return CopyToTempFile(content, extension, FLimits); });
        // Empty after a stop, and also when the item has no stored content.
        if (copy.isEmpty())
            return false;
        source = copy;
    } else {
        // Nothing to index is no failure, so this and the tests below answer true without writing
        // a row.
        if (file.Url.isEmpty())
            return true;
        // Tested before the disk is touched, so excluded types cost no file access.
        const QString urlExtension = IndexUrlExtension(file.Url).toLower();
        if (!urlExtension.isEmpty() && FService.IsUnindexableFileType(urlExtension))
            return true;
        QString local = file.Url;
        // An address with a scheme must be a file URL and is turned into its path; anything else
        // is taken as a path as it stands.
        if (file.Url.contains(QLatin1String("://"))) {
            const QUrl url(file.Url);
            if (!url.isLocalFile())
                return true;
            local = url.toLocalFile();
        }
        // A folder, or a file that isn't there now, is passed over.
        if (!QFileInfo(local).isFile())
            return true;
        source = local;
        extension = QFileInfo(local).suffix().toLower();
    }
    // Goes by the name only. The temporary copy carries the extension as its suffix, so stored and
    // local files get their type the same way.
    const QString contentType = QMimeDatabase().mimeTypeForFile(source, QMimeDatabase::MatchExtension).name();
    QString text;
    try {
        text = ExtractFileText(source, contentType, extension, FLimits);
    } catch (const std::exception& error) {
        // Exceptions of the Exception family carry their own message; for others what() is read in
        // the local 8-bit encoding.
        const QString message = dynamic_cast<const Exception*>(&error) ? static_cast<const Exception&>(error).Message()
                                                                       : QString::fromLocal8Bit(error.what());
        DebugLog(QStringLiteral("AddIndexContentDoc: Exception getting text from file \"%1\", URL=%2, ContentType=%3, "
                                "ExceptionClass=%4, Msg=%5")
                     .arg(source, file.Url, contentType, QLatin1String(typeid(error).name()), message),
            3);
    }
    if (FService.Terminated())
        return false;
    // After a failed extraction the text is still empty, so the row is deleted and the file isn't
    // found by outdated words.
    WriteContent(item, OxContentTypeFile, text);
    return true;
}

bool TOxIndexJob::IndexCaption()
{
    TOxCvRelshipRec relationship;
    if (!FRepository.ReadRelshipRec(FSession, FRequest.Entity.EntityId, relationship))
        return false;
    // Only relationships of nature 0 and 1 place an item, and the target must lie in the
    // repository the request is about, since the rows are keyed by the item's id alone.
    if (relationship.RelationshipNature > 1 || relationship.ToItem.ReposId != FRequest.Entity.ReposId)
        return false;
    // The whole row is built anew from all places rather than the one caption being added to it.
    return IndexItemCaptions(relationship.ToItem.EntityId);
}

// One row per item holds the captions of every place that holds or embeds
// it, so a caption that went is no longer found and the others still are.
bool TOxIndexJob::IndexItemCaptions(const QString& itemId)
{
    TOxCvItemRec item;
    if (!FRepository.ReadItemRec(FSession, itemId, item)) {
        DeleteRow(tnWordIndexCaptions, itemId);
        return false;
    }
    TOxCvRelshipRecArray places;
    FRepository.ReadRelshipRecs(FSession, itemId, 3, 1, places);
    QStringList captions;
    for (const TOxCvRelshipRec& place : places) {
        // Empty captions are left out, so an item with none gives an empty text and WriteRow
        // deletes its row.
        if (place.RelationshipNature <= 1 && !place.Caption.isEmpty())
            captions << place.Caption;
    }
    // The line break keeps the last word of one caption apart from the first of the next.
    WriteRow(tnWordIndexCaptions, item.ItemType, item.Id, captions.join(QLatin1Char('\n')));
    return true;
}

bool TOxIndexJob::IndexExtensionStrings()
{
    TOxCvExtensionRec extension;
    if (!FRepository.ReadExtensionRec(FSession, FRequest.Entity.EntityId, extension))
        return false;
    // Other kinds of extension hold no attribute values and cause no index work.
    if (extension.ExtnType != ExtnKindCAttribValue)
        return false;
    return IndexItemStrings(extension.ItemId);
}

// An item has one row of custom-attribute strings: all its text values
// together, so that writing one value never drops another's words, and the
// row goes with the item's last text value.
bool TOxIndexJob::IndexItemStrings(const QString& itemId)
{
    TOxCvItemRec item;
    if (!FRepository.ReadItemRec(FSession, itemId, item)) {
        DeleteRow(tnWordIndexCAStrings, itemId);
        return false;
    }
    TOxCvExtensionRecArray extensions;
    FRepository.ReadExtensionRecs(FSession, itemId, 1u << ExtnKindCAttribValue, extensions);
    QStringList texts;
    for (const TOxCvExtensionRec& extension : extensions) {
        TOxItemCAttribValueExtnRec value;
        // Values of other types are passed over, and so is a record that can no longer be read.
        if (FRepository.ReadCAttribValueExtnRec(FSession, extension.Id, value)
            && value.ValueType == CAttribStringValueType) {
            texts << value.Value.toString();
        }
    }
    // With no text value left the joined text is empty, which makes WriteRow delete the row.
    WriteRow(tnWordIndexCAStrings, item.ItemType, itemId, texts.join(QLatin1Char(' ')));
    return true;
}

} // namespace

bool TOxIndexContentExtractor::ServeRequest(
    TOxIndexService& service, IOxCvRepository& repository, qint32 session, const TOxIndexServiceReq& request)
{
    // The job lives only for this statement, so no state passes from one request to the next.
    return TOxIndexJob(service, repository, session, request).Serve();
}
