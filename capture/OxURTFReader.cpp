/*
 * Turns RTF bytes into a document of paragraphs and runs, and renders such a document as plain
 * text or HTML. One pass over the bytes splits them into braces, control words, control symbols
 * and text, with a stack of group states deciding how each is taken. Text bytes gather in a buffer
 * and are decoded just before something could change the font, format or group, so a flush has to
 * come before such a change. Decoded text joins the last paragraph, while field instructions and
 * picture data are collected apart and used once the field's result starts or the picture's group
 * ends.
 */
#include "OxURTFReader.h"

#include "OxUToolsEncoding.h"

#include <QHash>
#include <QUrl>

#include <vector>

namespace {

// Where the text of a group goes: Normal reaches the document, Skip is dropped, and the rest feed
// the tables, the field instruction or the picture. Inner groups inherit the value, so a skipped
// group hides all it holds.
enum class TDestination { Normal, Skip, FontTable, ColorTable, FieldInstruction, Picture };

// What a group keeps and gives back at its end.
struct TGroupState {
    // The state is copied for each inner group, so a change such as bold inside braces ends with
    // the brace.
    TOxRtfCharFormat Format;
    TOxRtfAlignment Alignment = raLeft;
    TDestination Destination = TDestination::Normal;
    int UnicodeSkip = 1;
    // Number of the font in force, which picks the code page for text bytes; -1 falls back to the
    // document's default font.
    int Font = -1;
    // The field whose instruction or result the group holds; -1 none.
    int Field = -1;
    // Set by a hyperlink field's result and inherited by its inner groups, so differently
    // formatted parts of one link keep the same target.
    QString LinkTarget;
};

// Kept in a list outside the group stack, because the instruction's group has already closed when
// the result's group needs its text.
struct TField {
    QString Instruction;
};

// A picture while its group is read. An empty Type marks a format that is not carried over, and
// EndPicture drops such a picture.
struct TPicture {
    QString Type;
    QByteArray Bytes;
    // A pending high half of a hexadecimal byte; -1 none.
    int HighNibble = -1;
    // Goal sizes are in twips and win over Width and Height when above zero; the scales are
    // percentages.
    int Width = 0;
    int Height = 0;
    int GoalWidth = 0;
    int GoalHeight = 0;
    int ScaleX = 100;
    int ScaleY = 100;
};

// Windows code page of a font's character set; 0 keeps the document's.
int CharsetCodePage(int charset)
{
    // For example 204 gives 1251. Charset 0 is not listed, so it gives 0 and FlushBytes uses the
    // document's code page.
    static const QHash<int, int> pages { { 2, 1252 }, { 77, 10000 }, { 128, 932 }, { 129, 949 }, { 130, 1361 },
        { 134, 936 }, { 136, 950 }, { 161, 1253 }, { 162, 1254 }, { 163, 1258 }, { 177, 1255 }, { 178, 1256 },
        { 186, 1257 }, { 204, 1251 }, { 222, 874 }, { 238, 1250 }, { 254, 437 }, { 255, 850 } };
    return pages.value(charset, 0);
}

// Names the charset for the decoder: 1251 gives "windows-1251", 437 gives "cp437". A name the
// decoder does not know is handled in FlushBytes.
QString CodePageCharset(int codePage)
{
    switch (codePage) {
    case 65001:
        return QStringLiteral("utf-8");
    case 10000:
        return QStringLiteral("macintosh");
    case 932:
        return QStringLiteral("Shift_JIS");
    case 936:
        return QStringLiteral("GBK");
    case 950:
        return QStringLiteral("Big5");
    default:
        return codePage >= 1250 && codePage <= 1258 ? QStringLiteral("windows-%1").arg(codePage)
                                                    : QStringLiteral("cp%1").arg(codePage);
    }
}

// Destinations whose text is never shown, marked with "\*" or not.
bool IsSkippedDestination(const QByteArray& word)
{
    static const QList<QByteArray> skipped { "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "footnote", "annotation", "listtable", "listoverridetable", "revtbl",
        "rsidtbl", "xmlnstbl", "filetbl", "generator", "latentstyles", "themedata", "colorschememapping", "datastore",
        "pgdsctbl", "nonshppict", "bkmkstart", "bkmkend", "objdata", "objclass", "shpinst", "template", "private",
        "atnid", "atnauthor", "docvar", "comment", "title", "author", "operator", "keywords", "subject", "doccomm",
        "mmathPr", "wgrffmtfilter", "listtext", "pntext" };
    return skipped.contains(word);
}

// "\*" destinations this reader understands.
bool IsKnownStarDestination(const QByteArray& word)
{
    // "shppict" has no branch of its own in ControlWord; passing it here leaves its group Normal,
    // so the "pict" inside is read. Its twin "nonshppict" is skipped, so the same picture does not
    // appear twice.
    return word == "fldinst" || word == "shppict";
}

// Holds the state of one pass over one text; Read consumes it, so a reader serves a single call.
class TRtfReader {
public:
    explicit TRtfReader(const QByteArray& rtf)
        : FRtf(rtf)
    {
        // There is at least one paragraph from the start, so the calls of Paragraphs.last() need
        // no check.
        FDocument.Paragraphs.append(TOxRtfParagraph());
    }

    TOxRtfDocument Read();

private:
    TGroupState& State() { return FStack.back(); }
    // True in a skipped group and also in groups beyond the depth limit, which have no state of
    // their own on the stack.
    bool Skipping() const { return FOverflow > 0 || FStack.back().Destination == TDestination::Skip; }

    void OpenGroup();
    void CloseGroup();
    void ControlWord(const QByteArray& word, bool hasParameter, int parameter);
    void ControlSymbol(char symbol);
    void Character(char c);
    void Byte(char c);
    void AppendText(const QString& text);
    void FlushBytes();
    void NewParagraph();
    void EndPicture();
    void ReadBinary(int count);

    // A reference, not a copy: the bytes must outlive the reader.
    const QByteArray& FRtf;
    qsizetype FPos = 0;
    TOxRtfDocument FDocument;
    // The bottom entry belongs to no group and is not popped, so State() is valid at any time. The
    // outermost group of the file is therefore at size 2.
    std::vector<TGroupState> FStack { TGroupState() };
    // Groups opened beyond the depth limit and not yet closed.
    int FOverflow = 0;
    int FDefaultCodePage = 1252;
    int FDefaultFont = -1;
    // Code page by font number, filled from the font table; 0 or a missing entry means the
    // document's code page.
    QHash<int, int> FFontCodePages;
    // The font table entry being described, to which "fcharset" and "cpg" apply.
    int FDefiningFont = -1;
    QStringList FColors;
    int FRed = 0, FGreen = 0, FBlue = 0;
    // Tells a colour with components from an empty entry, which stands for the automatic colour;
    // black would otherwise look the same as none.
    bool FColorSet = false;
    QList<TField> FFields;
    // The picture being read and the depth of the group that began it.
    TPicture FPicture;
    // 0 means no picture is open; the stack is never empty, so no real depth is 0.
    size_t FPictureDepth = 0;
    // Raw text bytes not yet decoded. They wait because one character may take several bytes, each
    // written as its own escape.
    QByteArray FPendingBytes;
    int FPendingSkip = 0;
    // Set by "\*" and consumed by the next control word, which it marks as a destination that may
    // be ignored if unknown.
    bool FStarred = false;
    bool FEnded = false;
};

TOxRtfDocument TRtfReader::Read()
{
    qsizetype start = 0;
    while (start < FRtf.size() && QChar::isSpace(uchar(FRtf.at(start))))
        ++start;
    // Leading white space is allowed, but the first group must open with "{\rtf"; anything else
    // throws.
    if (!FRtf.mid(start, 5).startsWith("{\\rtf"))
        throw EOxRtfError(QStringLiteral("The text is not RTF"));
    FPos = start;
    const qsizetype size = FRtf.size();
    // FEnded stops the loop at the brace that closes the outermost group, so bytes after it are
    // ignored.
    while (FPos < size && !FEnded) {
        const char c = FRtf.at(FPos++);
        if (c == '{') {
            OpenGroup();
        } else if (c == '}') {
            CloseGroup();
        } else if (c == '\\') {
            if (FPos >= size)
                break;
            const char next = FRtf.at(FPos);
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                const qsizetype wordStart = FPos;
                while (FPos < size && FPos - wordStart < 32
                    && ((FRtf.at(FPos) >= 'a' && FRtf.at(FPos) <= 'z')
                        || (FRtf.at(FPos) >= 'A' && FRtf.at(FPos) <= 'Z')))
                    ++FPos;
                const QByteArray word = FRtf.mid(wordStart, FPos - wordStart);
                bool negative = false;
                bool hasParameter = false;
                qint64 parameter = 0;
                if (FPos < size && FRtf.at(FPos) == '-') {
                    negative = true;
                    ++FPos;
                }
                // Up to eleven digits are taken, which fits 64 bits, and the bound below brings
                // the result into int. "99999999999999" becomes 99999999999 and then 2147483647.
                const qsizetype digitsStart = FPos;
                while (FPos < size && FRtf.at(FPos) >= '0' && FRtf.at(FPos) <= '9') {
                    // The numbers of RTF are 16 or 32 bits; longer digit runs are clamped.
                    if (FPos - digitsStart < 11)
                        parameter = parameter * 10 + (FRtf.at(FPos) - '0');
                    ++FPos;
                }
                hasParameter = FPos > digitsStart;
                if (negative)
                    parameter = -parameter;
                parameter = qBound(qint64(-2147483647), parameter, qint64(2147483647));
                // One space after a control word only ends it and is no text; a second space would
                // be.
                if (FPos < size && FRtf.at(FPos) == ' ')
                    ++FPos;
                ControlWord(word, hasParameter, int(parameter));
            } else {
                ++FPos;
                ControlSymbol(next);
            }
        } else if (c == '\r' || c == '\n') {
            // Line ends of the file are no text.
        } else {
            Character(c);
        }
    }
    // Input that ends early still has its groups closed one by one, so waiting text and an
    // unfinished picture are not lost.
    while (FStack.size() > 1 || FOverflow > 0)
        CloseGroup();
    FlushBytes();
    return FDocument;
}

// Starts a group with a copy of the outer state. Beyond OxRtfMaxDepth groups are only counted,
// which keeps the braces matched while their content is ignored.
void TRtfReader::OpenGroup()
{
    FlushBytes();
    FPendingSkip = 0;
    if (FOverflow > 0 || FStack.size() >= size_t(OxRtfMaxDepth)) {
        ++FOverflow;
        return;
    }
    // push_back may move the stack, so a reference from State() must not be held across this call.
    FStack.push_back(FStack.back());
}

// Ends a group and so restores the outer state. The steps before the pop all need the closing
// group's own state.
void TRtfReader::CloseGroup()
{
    // Must come before the pop: the bytes belong to this group's font and format.
    FlushBytes();
    FPendingSkip = 0;
    FStarred = false;
    if (FOverflow > 0) {
        --FOverflow;
        return;
    }
    // A closing brace without its group is forgiven.
    if (FStack.size() <= 1)
        return;
    // The document ends with its outermost group.
    if (FStack.size() == 2)
        FEnded = true;
    // Groups inside the picture's group are deeper and do not match, so only the group that held
    // "pict" completes it. EndPicture reads the group below the top, so it has to run before the
    // pop.
    if (FPictureDepth == FStack.size())
        EndPicture();
    // Keeps a last colour that was not closed with a semicolon.
    if (State().Destination == TDestination::ColorTable && FColorSet) {
        FColors.append(QString::asprintf("#%02x%02x%02x", FRed, FGreen, FBlue));
        FColorSet = false;
    }
    FStack.pop_back();
}

void TRtfReader::NewParagraph()
{
    // A paragraph takes the properties in force at its mark.
    FDocument.Paragraphs.last().Alignment = State().Alignment;
    // The new paragraph starts with the same alignment, since RTF carries paragraph properties on
    // until "pard" or another setting changes them.
    TOxRtfParagraph paragraph;
    paragraph.Alignment = State().Alignment;
    FDocument.Paragraphs.append(paragraph);
}

// The single way decoded text enters the document. In a field instruction it goes to the field,
// and in the other special destinations it is dropped.
void TRtfReader::AppendText(const QString& text)
{
    if (text.isEmpty())
        return;
    TGroupState& state = State();
    if (state.Destination == TDestination::FieldInstruction) {
        if (state.Field >= 0)
            FFields[state.Field].Instruction += text;
        return;
    }
    if (state.Destination != TDestination::Normal)
        return;
    TOxRtfParagraph& paragraph = FDocument.Paragraphs.last();
    // Set here as well as at the mark, so a last paragraph without a mark is aligned too.
    paragraph.Alignment = state.Alignment;
    if (!paragraph.Runs.isEmpty()) {
        TOxRtfRun& last = paragraph.Runs.last();
        if (!last.IsPicture() && last.Format == state.Format && last.LinkTarget == state.LinkTarget) {
            last.Text += text;
            return;
        }
    }
    TOxRtfRun run;
    run.Text = text;
    run.Format = state.Format;
    run.LinkTarget = state.LinkTarget;
    paragraph.Runs.append(run);
}

// Decodes the waiting bytes with the code page of the current font, then of the default font, then
// of the document. Callers run it before they change the state.
void TRtfReader::FlushBytes()
{
    if (FPendingBytes.isEmpty())
        return;
    // Two escapes such as 82 and a0 under code page 932 are one character, so the bytes are
    // decoded together and not one at a time.
    const QByteArray bytes = FPendingBytes;
    FPendingBytes.clear();
    int codePage = FFontCodePages.value(State().Font >= 0 ? State().Font : FDefaultFont, 0);
    if (codePage == 0)
        codePage = FDefaultCodePage;
    bool known = false;
    QString text = DecodeCharset(bytes, CodePageCharset(codePage), &known);
    // An unknown charset falls back to windows-1252 rather than losing the text.
    if (!known)
        text = DecodeCharset(bytes, QStringLiteral("windows-1252"));
    AppendText(text);
}

void TRtfReader::Byte(char c)
{
    if (FPendingSkip > 0) {
        --FPendingSkip;
        return;
    }
    if (Skipping())
        return;
    TGroupState& state = State();
    if (state.Destination == TDestination::Picture) {
        // Picture data is hexadecimal text: "4" waits in HighNibble, then "f" completes the byte 4
        // * 16 + 15 = 79. Other characters, such as spaces, are passed over.
        const int value = QByteArray("0123456789abcdef").indexOf(char(QChar::toLower(uint(uchar(c)))));
        if (value < 0)
            return;
        if (FPicture.HighNibble < 0) {
            FPicture.HighNibble = value;
        } else {
            FPicture.Bytes.append(char(FPicture.HighNibble * 16 + value));
            FPicture.HighNibble = -1;
        }
        return;
    }
    if (state.Destination == TDestination::FontTable || state.Destination == TDestination::ColorTable) {
        // Each semicolon ends one entry, empty or not, so that positions match the numbers "cf"
        // uses. In "{\colortbl;\red255;}" entry 0 is empty and entry 1 is "#ff0000".
        if (state.Destination == TDestination::ColorTable && c == ';') {
            FColors.append(FColorSet ? QString::asprintf("#%02x%02x%02x", FRed, FGreen, FBlue) : QString());
            FRed = FGreen = FBlue = 0;
            FColorSet = false;
        }
        return;
    }
    FPendingBytes.append(c);
}

void TRtfReader::Character(char c)
{
    if (c == '\t') {
        FlushBytes();
        if (!Skipping())
            AppendText(QStringLiteral("\t"));
        return;
    }
    Byte(c);
}

// Takes the raw bytes after "\bin". They may contain braces and backslashes, so the position must
// jump over them even where their content is not wanted.
void TRtfReader::ReadBinary(int count)
{
    // A negative count reads nothing, and a count past the end is cut to what is left.
    const qsizetype available = qMin<qsizetype>(qMax(count, 0), FRtf.size() - FPos);
    if (!Skipping() && State().Destination == TDestination::Picture && FPendingSkip == 0)
        FPicture.Bytes.append(FRtf.constData() + FPos, available);
    // The whole block counts as one replacement character.
    if (FPendingSkip > 0)
        --FPendingSkip;
    FPos += available;
}

// Turns the collected picture into a run of the paragraph, with the format and link of the group
// around it. Called from CloseGroup while the picture's group is still on top of the stack.
void TRtfReader::EndPicture()
{
    // Cleared before the checks below, so a dropped picture does not block the next one.
    FPictureDepth = 0;
    TPicture picture = FPicture;
    FPicture = TPicture();
    if (picture.Type.isEmpty() || picture.Bytes.isEmpty())
        return;
    // The picture shows where the group that holds it stands.
    const TGroupState& outer = FStack.at(FStack.size() - 2);
    if (outer.Destination != TDestination::Normal)
        return;
    TOxRtfRun run;
    run.Picture = picture.Bytes;
    run.PictureType = picture.Type;
    run.Format = outer.Format;
    run.LinkTarget = outer.LinkTarget;
    // 1440 twips to the inch at 96 pixels gives 15 twips a pixel: a goal of 2880 is 192 pixels,
    // and a scale of 50 makes that 96.
    const int width = picture.GoalWidth > 0 ? picture.GoalWidth / 15 : picture.Width;
    const int height = picture.GoalHeight > 0 ? picture.GoalHeight / 15 : picture.Height;
    run.PictureWidth = qBound(0, int(qint64(width) * picture.ScaleX / 100), 100000);
    run.PictureHeight = qBound(0, int(qint64(height) * picture.ScaleY / 100), 100000);
    FDocument.Paragraphs.last().Runs.append(run);
}

// Handles a backslash followed by a non-letter. Symbols that stand for a byte go through Byte
// without a flush, so they stay together with their neighbours for decoding.
void TRtfReader::ControlSymbol(char symbol)
{
    switch (symbol) {
    case '\'': {
        // Two hexadecimal digits; a broken escape gives nothing.
        if (FPos + 2 <= FRtf.size()) {
            bool ok = false;
            const int value = FRtf.mid(FPos, 2).toInt(&ok, 16);
            FPos += 2;
            if (ok) {
                // Escaped bytes are no picture data; passed on, they would be read as hexadecimal
                // digits.
                if (!Skipping() && State().Destination == TDestination::Picture)
                    return;
                Byte(char(value));
            }
        }
        return;
    }
    case '*':
        FStarred = true;
        return;
    case '\\':
    case '{':
    case '}':
        Byte(symbol);
        return;
    default:
        break;
    }
    // Text before the symbol must enter the document first, or the order would be wrong.
    FlushBytes();
    if (FPendingSkip > 0) {
        --FPendingSkip;
        return;
    }
    if (Skipping())
        return;
    switch (symbol) {
    case '~':
        AppendText(QString(QChar(0x00A0)));
        break;
    case '_':
        AppendText(QString(QChar(0x2011)));
        break;
    case '\r':
    case '\n':
        // A backslash at the end of a line means the same as "par".
        if (State().Destination == TDestination::Normal)
            NewParagraph();
        break;
    default:
        // "\-" (optional hyphen), "\:" and others show nothing.
        break;
    }
}

// Applies one control word. The order matters: pending text is flushed, replacement words and
// skipped groups are left out, then destinations are tried, then the words of the current table or
// picture, and last the settings and formats of normal text.
void TRtfReader::ControlWord(const QByteArray& word, bool hasParameter, int parameter)
{
    const bool starred = FStarred;
    FStarred = false;
    // Handled before the skip checks, because the binary bytes must be jumped over in skipped
    // groups too.
    if (word == "bin") {
        FlushBytes();
        ReadBinary(parameter);
        return;
    }
    FlushBytes();
    if (FPendingSkip > 0 && word != "u") {
        --FPendingSkip;
        return;
    }
    if (Skipping())
        return;
    TGroupState& state = State();
    // A switch without a number is on: "b" gives 1 and "b0" gives 0.
    const int value = hasParameter ? parameter : 1;

    // Destinations.
    if (starred && !IsKnownStarDestination(word)) {
        state.Destination = TDestination::Skip;
        return;
    }
    if (IsSkippedDestination(word)) {
        state.Destination = TDestination::Skip;
        return;
    }
    if (word == "fonttbl") {
        state.Destination = TDestination::FontTable;
        return;
    }
    if (word == "colortbl") {
        state.Destination = TDestination::ColorTable;
        // A new table replaces the old one, so that numbering starts again at 0.
        FColors.clear();
        return;
    }
    if (word == "field") {
        FFields.append(TField());
        // The inner groups for the instruction and the result inherit this index and so find the
        // same field. A nested field sets its own index without disturbing the outer one.
        state.Field = int(FFields.size() - 1);
        return;
    }
    if (word == "fldinst") {
        state.Destination = TDestination::FieldInstruction;
        return;
    }
    if (word == "fldrslt") {
        // The result shows as it stands; a hyperlink's result links.
        if (state.Field >= 0) {
            // Relies on the instruction standing before the result in the file, as its text must
            // be complete here.
            const QString target = OxRtfFieldHyperlink(FFields.at(state.Field).Instruction);
            if (!target.isEmpty())
                state.LinkTarget = target;
        }
        state.Destination = TDestination::Normal;
        return;
    }
    if (word == "pict") {
        // One picture is read at a time; a picture inside another, or outside normal text, is
        // skipped.
        if (FPictureDepth == 0 && state.Destination == TDestination::Normal) {
            FPicture = TPicture();
            FPictureDepth = FStack.size();
            state.Destination = TDestination::Picture;
        } else {
            state.Destination = TDestination::Skip;
        }
        return;
    }

    // Inside the font and colour tables.
    if (state.Destination == TDestination::FontTable) {
        if (word == "f")
            FDefiningFont = parameter;
        else if (word == "fcharset" && FDefiningFont >= 0)
            FFontCodePages.insert(FDefiningFont, CharsetCodePage(parameter));
        else if (word == "cpg" && FDefiningFont >= 0 && parameter > 0)
            FFontCodePages.insert(FDefiningFont, parameter);
        return;
    }
    if (state.Destination == TDestination::ColorTable) {
        const int component = qBound(0, parameter, 255);
        if (word == "red")
            FRed = component, FColorSet = true;
        else if (word == "green")
            FGreen = component, FColorSet = true;
        else if (word == "blue")
            FBlue = component, FColorSet = true;
        return;
    }
    if (state.Destination == TDestination::Picture) {
        // Just PNG and JPEG set a type. The other formats clear it, and the picture is then
        // dropped at its end.
        if (word == "pngblip")
            FPicture.Type = QStringLiteral("png");
        else if (word == "jpegblip")
            FPicture.Type = QStringLiteral("jpeg");
        else if (word == "emfblip" || word == "wmetafile" || word == "macpict" || word == "dibitmap"
            || word == "wbitmap" || word == "pmmetafile")
            FPicture.Type.clear();
        else if (word == "picw")
            FPicture.Width = qMax(0, parameter);
        else if (word == "pich")
            FPicture.Height = qMax(0, parameter);
        else if (word == "picwgoal")
            FPicture.GoalWidth = qMax(0, parameter);
        else if (word == "pichgoal")
            FPicture.GoalHeight = qMax(0, parameter);
        else if (word == "picscalex")
            FPicture.ScaleX = qBound(1, parameter, 1000);
        else if (word == "picscaley")
            FPicture.ScaleY = qBound(1, parameter, 1000);
        return;
    }

    // Document settings.
    if (word == "ansicpg") {
        if (parameter > 0)
            FDefaultCodePage = parameter;
    } else if (word == "mac") {
        FDefaultCodePage = 10000;
    } else if (word == "pc") {
        FDefaultCodePage = 437;
    } else if (word == "pca") {
        FDefaultCodePage = 850;
    } else if (word == "deff") {
        FDefaultFont = parameter;
    } else if (word == "uc") {
        state.UnicodeSkip = qBound(0, parameter, 16);
    } else if (word == "u") {
        // A signed 16-bit number; the replacement that follows is skipped.
        AppendText(QString(QChar(char16_t(parameter < 0 ? parameter + 65536 : parameter))));
        FPendingSkip = state.UnicodeSkip;
    } else if (word == "f") {
        state.Font = parameter;
    }
    // Paragraphs and special characters.
    else if (word == "par" || word == "sect" || word == "page" || word == "row") {
        if (state.Destination == TDestination::Normal)
            NewParagraph();
    } else if (word == "pard") {
        state.Alignment = raLeft;
    } else if (word == "ql") {
        state.Alignment = raLeft;
    } else if (word == "qc") {
        state.Alignment = raCenter;
    } else if (word == "qr") {
        state.Alignment = raRight;
    } else if (word == "qj") {
        state.Alignment = raJustify;
    } else if (word == "line") {
        AppendText(QStringLiteral("\n"));
    } else if (word == "tab" || word == "cell") {
        // With "row" as a paragraph mark, a table comes out as one line for each row and a tab
        // after each cell.
        AppendText(QStringLiteral("\t"));
    } else if (word == "emdash") {
        AppendText(QString(QChar(0x2014)));
    } else if (word == "endash") {
        AppendText(QString(QChar(0x2013)));
    } else if (word == "bullet") {
        AppendText(QString(QChar(0x2022)));
    } else if (word == "lquote") {
        AppendText(QString(QChar(0x2018)));
    } else if (word == "rquote") {
        AppendText(QString(QChar(0x2019)));
    } else if (word == "ldblquote") {
        AppendText(QString(QChar(0x201C)));
    } else if (word == "rdblquote") {
        AppendText(QString(QChar(0x201D)));
    } else if (word == "emspace") {
        AppendText(QString(QChar(0x2003)));
    } else if (word == "enspace") {
        AppendText(QString(QChar(0x2002)));
    }
    // Character formats.
    else if (word == "plain") {
        state.Format = TOxRtfCharFormat();
    } else if (word == "b") {
        state.Format.Bold = value != 0;
    } else if (word == "i") {
        state.Format.Italic = value != 0;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" || word == "ulwave"
        || word == "ulth") {
        state.Format.Underline = value != 0;
    } else if (word == "ulnone") {
        state.Format.Underline = false;
    } else if (word == "strike" || word == "striked") {
        state.Format.Strike = value != 0;
    } else if (word == "super") {
        state.Format.VerticalAlign = 1;
    } else if (word == "sub") {
        state.Format.VerticalAlign = -1;
    } else if (word == "nosupersub") {
        state.Format.VerticalAlign = 0;
    } else if (word == "fs") {
        // Half-points, so 24 is 12 pt; 0 leaves the size unset.
        state.Format.FontSizeHalfPoints = qBound(0, parameter, 3276);
    } else if (word == "cf") {
        // Number 0, or one outside the table, gives no colour, which leaves the default.
        state.Format.Color = parameter > 0 && parameter < FColors.size() ? FColors.at(parameter) : QString();
    }
}

QString EscapeHtml(const QString& text)
{
    // Double quotes are escaped too, so the result also fits inside the quoted attributes built
    // below.
    return text.toHtmlEscaped();
}

} // namespace

// Throws EOxRtfError when the bytes do not start as RTF. The reader is a temporary and refers to
// the bytes only during this call.
TOxRtfDocument OxReadRtf(const QByteArray& rtf)
{
    return TRtfReader(rtf).Read();
}

// Joins paragraphs with line feeds; text that ends in a paragraph mark ends in a line feed, as the
// mark opens one more, empty paragraph.
QString OxRtfToPlainText(const TOxRtfDocument& document)
{
    QStringList paragraphs;
    for (const TOxRtfParagraph& paragraph : document.Paragraphs) {
        QString text;
        for (const TOxRtfRun& run : paragraph.Runs)
            text += run.Text;
        paragraphs.append(text);
    }
    return paragraphs.join(QLatin1Char('\n'));
}

// Writes a full UTF-8 page with one "p" for each paragraph and nested tags for each run.
// pictureSource supplies the address of a picture; without it, or when it returns nothing, the
// picture is left out.
QByteArray OxRtfToHtml(
    const TOxRtfDocument& document, const QString& title, const std::function<QString(const TOxRtfRun&)>& pictureSource)
{
    // Indexed by the alignment value, so the order must follow TOxRtfAlignment.
    static const char* alignments[] = { "left", "center", "right", "justify" };
    QString html
        = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>\n")
              .arg(EscapeHtml(title));
    const qsizetype count = document.Paragraphs.size();
    for (qsizetype p = 0; p < count; ++p) {
        const TOxRtfParagraph& paragraph = document.Paragraphs.at(p);
        // What follows the last paragraph mark is no paragraph of its own.
        if (p == count - 1 && p > 0 && paragraph.Runs.isEmpty())
            break;
        // Without pre-wrap the browser would fold repeated spaces and tabs into one space.
        html += QStringLiteral("<p style=\"white-space:pre-wrap");
        if (paragraph.Alignment != raLeft)
            html += QStringLiteral(";text-align:%1").arg(QLatin1String(alignments[paragraph.Alignment]));
        html += QStringLiteral("\">");
        // An empty paragraph would collapse to no height; the break keeps the blank line.
        if (paragraph.Runs.isEmpty())
            html += QStringLiteral("<br>");
        for (const TOxRtfRun& run : paragraph.Runs) {
            QString open;
            QString close;
            // Opening tags are appended and closing tags prepended, so they nest properly: bold
            // and italic give "<b><i>" and "</i></b>".
            auto wrap = [&](const QString& start, const QString& end) {
                open += start;
                close.prepend(end);
            };
            if (!run.LinkTarget.isEmpty())
                wrap(QStringLiteral("<a href=\"%1\">").arg(EscapeHtml(run.LinkTarget)), QStringLiteral("</a>"));
            const TOxRtfCharFormat& format = run.Format;
            if (format.Bold)
                wrap(QStringLiteral("<b>"), QStringLiteral("</b>"));
            if (format.Italic)
                wrap(QStringLiteral("<i>"), QStringLiteral("</i>"));
            if (format.Underline)
                wrap(QStringLiteral("<u>"), QStringLiteral("</u>"));
            if (format.Strike)
                wrap(QStringLiteral("<s>"), QStringLiteral("</s>"));
            if (format.VerticalAlign > 0)
                wrap(QStringLiteral("<sup>"), QStringLiteral("</sup>"));
            else if (format.VerticalAlign < 0)
                wrap(QStringLiteral("<sub>"), QStringLiteral("</sub>"));
            QStringList styles;
            // 12 pt is the RTF default and is not written. Other sizes are halved as a fraction,
            // so 21 gives 10.5pt.
            if (format.FontSizeHalfPoints > 0 && format.FontSizeHalfPoints != 24)
                styles << QStringLiteral("font-size:%1pt").arg(format.FontSizeHalfPoints / 2.0);
            if (!format.Color.isEmpty())
                styles << QStringLiteral("color:%1").arg(format.Color);
            if (!styles.isEmpty())
                wrap(QStringLiteral("<span style=\"%1\">").arg(styles.join(QLatin1Char(';'))),
                    QStringLiteral("</span>"));
            QString body;
            if (run.IsPicture()) {
                const QString source = pictureSource ? pictureSource(run) : QString();
                if (source.isEmpty())
                    continue;
                body = QStringLiteral("<img src=\"%1\"").arg(EscapeHtml(source));
                if (run.PictureWidth > 0)
                    body += QStringLiteral(" width=\"%1\"").arg(run.PictureWidth);
                if (run.PictureHeight > 0)
                    body += QStringLiteral(" height=\"%1\"").arg(run.PictureHeight);
                body += QStringLiteral(" alt=\"\">");
            } else {
                // Escaping comes first; the other way round the break tags would be shown as text.
                body = EscapeHtml(run.Text).replace(QLatin1Char('\n'), QLatin1String("<br>"));
            }
            html += open + body + close;
        }
        html += QStringLiteral("</p>\n");
    }
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

// Gives the link target of a HYPERLINK instruction, or an empty string for another field or an
// address that is not accepted. The text is first cut into tokens, then read as switches and one
// address.
QString OxRtfFieldHyperlink(const QString& instruction)
{
    // Words and quoted arguments; a switch takes the argument after it.
    QStringList tokens;
    // Remembers which tokens were quoted, so a quoted argument that begins with a backslash is not
    // taken for a switch.
    QList<bool> quoted;
    const QString text = instruction.trimmed();
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        QString token;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < text.size() && text.at(i) != QLatin1Char('"'))
                token += text.at(i++);
            // Steps over the closing quote. If it is missing, the token runs to the end and the
            // loop stops.
            ++i;
            quoted << true;
        } else {
            while (i < text.size() && !text.at(i).isSpace())
                token += text.at(i++);
            quoted << false;
        }
        tokens << token;
    }
    if (tokens.isEmpty() || tokens.first().compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
        return QString();
    QString address;
    QString place;
    for (qsizetype t = 1; t < tokens.size(); ++t) {
        const QString& token = tokens.at(t);
        if (!quoted.at(t) && token.startsWith(QLatin1Char('\\'))) {
            const QString name = token.mid(1).toLower();
            // "\l" names a place within the target.
            if (name == QLatin1String("l") && t + 1 < tokens.size())
                place = tokens.at(++t);
            else if ((name == QLatin1String("o") || name == QLatin1String("t")) && t + 1 < tokens.size())
                ++t;
            continue;
        }
        if (address.isEmpty())
            address = token;
    }
    // A link within the document has just a place: HYPERLINK \l "part" gives "#part".
    if (address.isEmpty())
        return place.isEmpty() ? QString() : QLatin1Char('#') + place;
    const QString scheme = QUrl(address).scheme().toLower();
    static const QStringList allowed { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
        QStringLiteral("mailto"), QStringLiteral("news"), QStringLiteral("cv") };
    // The scheme must be on the list. An address without one, such as a relative path, is refused
    // as well, and the field's text then shows without a link.
    if (!allowed.contains(scheme))
        return QString();
    return place.isEmpty() ? address : address + QLatin1Char('#') + place;
}
