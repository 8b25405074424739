#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Marks search terms in the documents of a shown page and puts a legend of
// them at the top. The component decides what to mark; the documents (the
// page agent's for a real page) only report their text and make the marks.

struct TOxHighlightColorInfoRec {
    const char* TextColor;
    const char* BackgroundColor;
};

// Term i of the sorted list takes entry i mod 8.
extern const TOxHighlightColorInfoRec OxWordsHighlightColors[8];
inline const QString OxWordsLegendId = QStringLiteral("OXWORDSHIGHLIGHTLEGEND");

struct TOxWordsLegendEntry {
    // As the list holds it: a prefix term keeps its star.
    QString Term;
    QString TextColor;
    QString BackgroundColor;
    // Shown after the term when not negative.
    int Count = -1;

    friend bool operator==(const TOxWordsLegendEntry&, const TOxWordsLegendEntry&) = default;
};

// Text only: the page receives it as text nodes, never as markup.
struct TOxWordsLegend {
    QString Text;
    QList<TOxWordsLegendEntry> Entries;
};

// One document of a page, the top one or a frame's.
class IOxWordsDocument {
public:
    virtual ~IOxWordsDocument() = default;
    virtual QString Url() const = 0;
    virtual bool IsHtmlDocument() const = 0;
    // A BODY element (false for a frameset document or one without body).
    virtual bool HasBodyElement() const = 0;
    virtual bool IsFrameset() const = 0;
    // The body's text runs joined; marks are offsets into it.
    virtual QString Text() const = 0;
    // Offsets where a new block of text begins: no word runs across one.
    virtual QList<int> Breaks() const = 0;
    // Frames and inline frames, in document order.
    virtual int FrameCount() const = 0;
    // Null for a frame without a document; raises when its document is out
    // of reach (another origin).
    virtual IOxWordsDocument* FrameDocument(int index) = 0;
    // The rows attribute of the document's first frameset element.
    virtual QString FramesetRows() const = 0;
    // The widths of its frame elements, in order.
    virtual QList<int> FrameWidths() const = 0;
    virtual void Mark(int start, int end, int colorIndex) = 0;
    virtual bool HasLegend() const = 0;
    virtual void RemoveLegend() = 0;
    // Replaces a legend at the top of the body.
    virtual void AddLegend(const TOxWordsLegend& legend) = 0;
};

class IOxWordsBrowser {
public:
    virtual ~IOxWordsBrowser() = default;
    // Null when the browser shows no document.
    virtual IOxWordsDocument* Document() = 0;
};

class TOxWordsHighlighter;
using TOxWordsHighlighterErrorEvent
    = std::function<void(TOxWordsHighlighter& sender, int errorCode, const QString& message, bool& abort)>;

class TOxWordsHighlighter {
public:
    IOxWordsBrowser* Browser = nullptr;
    bool ShowLegend = false;
    QString LegendText;
    bool ShowOccurrenceCount = false;
    TOxWordsHighlighterErrorEvent OnError;

    // Sorted without regard to case; a term that differs from one held only
    // in case is dropped.
    void SetHighlightWords(const QStringList& words);
    QStringList HighlightWords() const;
    // The occurrences marked for term i in the last Execute.
    int Count(int index) const;

    // Never raises: every problem goes to OnError.
    void Execute();

    // The fixed message of a code (1 to 18).
    static QString ErrorMessage(int code);
    // Where a term matches in a text: [start, end) pairs. A term ending in
    // "*" matches where a word begins with it, any other term whole words;
    // letters and digits of any script are word characters.
    static QList<std::pair<int, int>> FindMatches(const QString& text, const QList<int>& breaks, const QString& term);
    // Index of the widest frame (the first among equals), -1 when none is wider than 0.
    static int FindWidestFrame(const QList<int>& widths);

private:
    void DoError(int code, const QString& detail = QString());
    int HighlightDocument(IOxWordsDocument& document, const QString& term, int termIndex);
    int HighlightFrames(IOxWordsDocument& document, const QString& term, int termIndex);
    IOxWordsDocument* FindLegendDocument(IOxWordsDocument& document);
    bool AddLegend(IOxWordsDocument& document);
    void RemoveLegends(IOxWordsDocument& document);
    TOxWordsLegend BuildLegend() const;

    struct TTerm {
        QString Word;
        int Count = 0;
    };
    QList<TTerm> FWords;
    QStringList FVisitedFramesets;
    bool FAbort = false;
};
