/*
 * Marks each search term throughout a page and its frames, then lists the terms with their colours
 * in a legend. Execute removes old legends first, so that their words are not marked and counted,
 * then walks the document tree once per term and adds the new legend last, when the counts are
 * final. Problems pass through DoError, whose handler can set FAbort; the loops check that flag to
 * stop early. A term's place in the sorted FWords decides its colour both on the page and in the
 * legend.
 */
#include "IEWordsHighlighter.h"

#include "OxUExceptions.h"

#include <algorithm>

// HighlightDocument and BuildLegend both wrap the term index with a literal 8, so a change to the
// table's length must be made there too.
const TOxHighlightColorInfoRec OxWordsHighlightColors[8] = {
    { "black", "#ffff66" },
    { "black", "#a0ffff" },
    { "black", "#99ff99" },
    { "black", "#ff66ff" },
    { "white", "#880000" },
    { "white", "#886800" },
    { "white", "#004699" },
    { "white", "#990099" },
};

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The code point that ends just before index, or 0 at the start.
char32_t CodePointBefore(const QString& text, int index)
{
    if (index <= 0)
        return 0;
    const QChar last = text.at(index - 1);
    // Letters beyond the 16-bit range take two QChars. Both halves are joined, as half a pair
    // alone would not count as a letter and would look like a word boundary.
    if (last.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 2), last);
    return last.unicode();
}

char32_t CodePointAt(const QString& text, int index)
{
    // The end of the text gives 0, which IsWordChar refuses, so a term may end there.
    if (index >= text.size())
        return 0;
    const QChar first = text.at(index);
    if (first.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(index + 1));
    return first.unicode();
}

bool IsWordChar(char32_t c)
{
    // Underscores and hyphens are not word characters: "cat" matches in "cat_food" but not in
    // "cats".
    return c != 0 && QChar::isLetterOrNumber(c);
}

} // namespace

void TOxWordsHighlighter::SetHighlightWords(const QStringList& words)
{
    FWords.clear();
    for (const QString& word : words) {
        // The binary search finds the place that keeps FWords sorted and also meets a term already
        // held. For "Dog", "cat", "CAT" the list becomes "cat", "Dog": the first spelling stays.
        // "cat" and "cat*" remain separate terms.
        const auto at = std::lower_bound(FWords.begin(), FWords.end(), word, [](const TTerm& held, const QString& w) {
            return QString::compare(held.Word, w, Qt::CaseInsensitive) < 0;
        });
        if (at != FWords.end() && QString::compare(at->Word, word, Qt::CaseInsensitive) == 0)
            continue;
        FWords.insert(at, TTerm { word, 0 });
    }
}

QStringList TOxWordsHighlighter::HighlightWords() const
{
    QStringList words;
    for (const TTerm& term : FWords)
        words << term.Word;
    return words;
}

int TOxWordsHighlighter::Count(int index) const
{
    // The index follows the sorted list, as in HighlightWords, not the order in which the words
    // were given.
    return index >= 0 && index < FWords.size() ? FWords.at(index).Count : 0;
}

QString TOxWordsHighlighter::ErrorMessage(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Error getting Window interface from frame.");
    case 2:
        return QStringLiteral("Exception when processing frame.");
    case 3:
        return QStringLiteral("Document has neither a body nor a frameset.");
    case 4:
        return QStringLiteral("Error creating text range from body element.");
    case 5:
        return QStringLiteral("Error getting markup services interface.");
    case 6:
        return QStringLiteral("Error getting search range pointers.");
    case 7:
        return QStringLiteral("Error setting markup pointers around word to highlight.");
    case 8:
        return QStringLiteral("Error looking to left of markup pointer.");
    case 9:
        return QStringLiteral("Error looking to right of markup pointer.");
    case 10:
        return QStringLiteral("Error setting search text range.");
    case 11:
        return QStringLiteral("Error creating highlight element.");
    case 12:
        return QStringLiteral("Error inserting highlight.");
    case 13:
        return QStringLiteral("Browser property needs to be assigned.");
    case 14:
        return QStringLiteral("Browser does not contain a HTML document.");
    case 15:
        return QStringLiteral("Error getting HTML document interface.");
    case 16:
        return QStringLiteral("Error positing a markup pointer.");
    case 17:
        return QStringLiteral("Error deleting old legend.");
    case 18:
        return QStringLiteral("Error inserting new legend.");
    default:
        return QString();
    }
}

void TOxWordsHighlighter::DoError(int code, const QString& detail)
{
    if (!OnError)
        return;
    QString message = ErrorMessage(code);
    if (!detail.isEmpty())
        message += CRLF + detail;
    // FAbort goes in by reference, so the handler can end the run. Without a handler errors pass
    // silently and the run goes on where it can.
    OnError(*this, code, message, FAbort);
}

QList<std::pair<int, int>> TOxWordsHighlighter::FindMatches(
    const QString& text, const QList<int>& breaks, const QString& term)
{
    QList<std::pair<int, int>> matches;
    QString word = term;
    const bool prefix = word.endsWith(QLatin1Char('*'));
    if (prefix)
        word.chop(1);
    // A lone "*" leaves nothing to search for. An empty word would be found at every position
    // without moving forward, and the loop below would not end.
    if (word.isEmpty())
        return matches;
    auto isBreak = [&breaks](int at) { return breaks.contains(at); };
    auto crossesBreak = [&breaks](int start, int end) {
        // A break exactly at either end is allowed. In "onetwo" with a break at 3, "one" and "two"
        // both match as whole words, but "onetwo" does not.
        return std::any_of(breaks.begin(), breaks.end(), [=](int at) { return at > start && at < end; });
    };
    for (int from = 0;;) {
        const int start = int(text.indexOf(word, from, Qt::CaseInsensitive));
        if (start < 0)
            break;
        const int end = start + int(word.size());
        const bool startsWord = isBreak(start) || !IsWordChar(CodePointBefore(text, start));
        const bool endsWord = isBreak(end) || !IsWordChar(CodePointAt(text, end));
        if (startsWord && (prefix || endsWord) && !crossesBreak(start, end)) {
            matches.append({ start, end });
            from = end;
        } else {
            // Moves one character only, since a good match can overlap a rejected one. For "a-a"
            // in "ba-a-a" the hit at 1 follows a letter and is refused; the one at 3 is accepted
            // and would be missed by going on from 4.
            from = start + 1;
        }
    }
    return matches;
}

int TOxWordsHighlighter::FindWidestFrame(const QList<int>& widths)
{
    int widest = -1;
    int widestWidth = 0;
    for (int i = 0; i < widths.size(); ++i) {
        if (widths.at(i) > widestWidth) {
            widest = i;
            widestWidth = widths.at(i);
        }
    }
    return widest;
}

void TOxWordsHighlighter::Execute()
{
    FAbort = false;
    if (!Browser) {
        FAbort = true;
        DoError(13);
        return;
    }
    IOxWordsDocument* document = nullptr;
    try {
        document = Browser->Document();
    } catch (const Exception&) {
        // A browser that raises is treated like one without a document: both end in error 14.
        document = nullptr;
    }
    if (!document) {
        FAbort = true;
        DoError(14);
        return;
    }
    if (!document->IsHtmlDocument()) {
        FAbort = true;
        DoError(15);
        return;
    }
    if (ShowLegend)
        RemoveLegends(*document);
    for (int i = 0; i < FWords.size(); ++i) {
        // Each term walks the whole tree again. With the list left filled, the second term would
        // find the framesets already visited and mark nothing in them.
        FVisitedFramesets.clear();
        FWords[i].Count = HighlightDocument(*document, FWords.at(i).Word, i);
        if (FAbort)
            break;
    }
    if (!FAbort && ShowLegend)
        AddLegend(*document);
}

int TOxWordsHighlighter::HighlightDocument(IOxWordsDocument& document, const QString& term, int termIndex)
{
    int count = 0;
    QString word = term;
    if (word.endsWith(QLatin1Char('*')))
        word.chop(1);
    // Returns before any document is examined, so an empty term reports no errors either.
    if (word.isEmpty())
        return 0;
    if (!document.HasBodyElement()) {
        if (document.IsFrameset() || document.FrameCount() > 0) {
            // A frameset is entered once per term and URL, which stops one that contains itself
            // from recursing without end.
            if (!FVisitedFramesets.contains(document.Url())) {
                FVisitedFramesets.append(document.Url());
                count = HighlightFrames(document, term, termIndex);
            }
        } else {
            DoError(3);
        }
        return count;
    }
    // All offsets are taken before the first mark, so Mark must leave the document's text and its
    // offsets unchanged.
    const auto matches = FindMatches(document.Text(), document.Breaks(), term);
    for (const auto& [start, end] : matches) {
        try {
            document.Mark(start, end, termIndex % 8);
        } catch (const Exception& failure) {
            DoError(12, failure.Message());
            // A failed mark is not counted and gives up this document's remaining matches; its
            // frames are still searched unless the handler aborts.
            break;
        }
        ++count;
        if (FAbort)
            break;
    }
    // A document with a body can hold inline frames, whose matches add to the same total.
    if (document.FrameCount() > 0)
        count += HighlightFrames(document, term, termIndex);
    return count;
}

int TOxWordsHighlighter::HighlightFrames(IOxWordsDocument& document, const QString& term, int termIndex)
{
    int count = 0;
    for (int i = 0; i < document.FrameCount() && !FAbort; ++i) {
        try {
            if (IOxWordsDocument* frame = document.FrameDocument(i))
                count += HighlightDocument(*frame, term, termIndex);
        } catch (const Exception& failure) {
            // A frame that raises costs only its own matches; the loop goes on with the next
            // unless the handler aborts.
            DoError(2, failure.Message());
        }
    }
    return count;
}

void TOxWordsHighlighter::RemoveLegends(IOxWordsDocument& document)
{
    if (document.HasBodyElement()) {
        try {
            if (document.HasLegend())
                document.RemoveLegend();
        } catch (const Exception& failure) {
            DoError(17, failure.Message());
        }
        // Inline frames are not searched, since AddLegend puts the legend into the outer document
        // when that has a body.
        return;
    }
    if (!document.IsFrameset() && document.FrameCount() == 0) {
        DoError(3);
        return;
    }
    // A frame out of reach is reported and the others still lose theirs.
    for (int i = 0; i < document.FrameCount(); ++i) {
        try {
            if (IOxWordsDocument* frame = document.FrameDocument(i))
                RemoveLegends(*frame);
        } catch (const Exception& failure) {
            DoError(2, failure.Message());
        }
    }
}

IOxWordsDocument* TOxWordsHighlighter::FindLegendDocument(IOxWordsDocument& document)
{
    IOxWordsDocument* current = &document;
    try {
        // Follows one frame per level down to a document with a body. The limit of 64 levels ends
        // the search where framesets lead back into each other.
        for (int depth = 0; depth < 64; ++depth) {
            if (!current->IsFrameset())
                break;
            int chosen = -1;
            // Frames in rows take the first, which is the top one. Columns take the widest: widths
            // 100, 300, 300 choose index 1.
            if (!current->FramesetRows().isEmpty())
                chosen = current->FrameCount() > 0 ? 0 : -1;
            else
                chosen = FindWidestFrame(current->FrameWidths());
            if (chosen < 0 || chosen >= current->FrameCount())
                break;
            IOxWordsDocument* frame = current->FrameDocument(chosen);
            if (!frame)
                break;
            if (frame->HasBodyElement())
                return frame;
            current = frame;
        }
    } catch (const Exception& failure) {
        DoError(18, failure.Message());
        return nullptr;
    }
    // Reached when the search stops without a body, be it for want of a usable frame or because
    // the depth ran out.
    DoError(18);
    return nullptr;
}

bool TOxWordsHighlighter::AddLegend(IOxWordsDocument& document)
{
    if (!document.HasBodyElement()) {
        if (!document.IsFrameset() && document.FrameCount() == 0) {
            DoError(3);
            return false;
        }
        IOxWordsDocument* target = FindLegendDocument(document);
        // The target found has a body, so this inner call goes straight to the insertion.
        return target && AddLegend(*target);
    }
    try {
        document.AddLegend(BuildLegend());
    } catch (const Exception& failure) {
        DoError(18, failure.Message());
        return false;
    }
    return true;
}

TOxWordsLegend TOxWordsHighlighter::BuildLegend() const
{
    TOxWordsLegend legend;
    legend.Text = LegendText;
    for (int i = 0; i < FWords.size(); ++i) {
        const TOxHighlightColorInfoRec& colors = OxWordsHighlightColors[i % 8];
        // A count of -1 keeps the number out of the legend; a count of 0 is still shown.
        legend.Entries.append({ FWords.at(i).Word, QString::fromLatin1(colors.TextColor),
            QString::fromLatin1(colors.BackgroundColor), ShowOccurrenceCount ? FWords.at(i).Count : -1 });
    }
    return legend;
}
