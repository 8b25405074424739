#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A colour whose alpha is 0 is no colour at all (the text keeps its own).
constexpr quint32 OxColorNone = 0x00000000;

// A highlight style as the style menu shows it and the page highlighter
// paints it; colours are 0xAARRGGBB.
struct TOxHighlightStyle {
    int Index = 0;
    QString Caption;
    quint32 Color = 0xFFFFFF00;
    quint32 FontColor = 0xFF000000;
    bool Bold = false;
    bool Italic = false;
    // 0 none, 1 underline, 2 strike-out.
    int LineStyle = 0;

    friend bool operator==(const TOxHighlightStyle&, const TOxHighlightStyle&) = default;
};

// The entries of a highlight-style menu (one per style of a highlighter and
// "Eraser" last) and which one is current; the trigger button shows the
// eraser's image while the eraser is chosen and its own image otherwise.
class TOxHStyleMenuItems {
public:
    static const QString EraserCaption;

    struct TEntry {
        bool Eraser = false;
        TOxHighlightStyle Style;
    };

    int EraserImageIndex = -1;
    std::function<void(const TOxHighlightStyle& style)> OnStyleChanged;
    std::function<void()> OnEraserSelected;
    // The trigger button's image (and its action's); processing pending
    // messages lets it repaint at once.
    std::function<int()> GetTriggerImage;
    std::function<void(int image)> SetTriggerImage;
    std::function<void()> ProcessMessages;

    // The styles in style order, then the eraser; remembers the trigger's image.
    void LoadStyles(const QList<TOxHighlightStyle>& styles);
    void ClearStyles() { FEntries.clear(); }
    const QList<TEntry>& Entries() const { return FEntries; }

    // The style's index, -1 for the eraser; 0 at creation.
    int CurrentChoice() const { return FCurrent; }
    void SetCurrentChoice(int choice) { FCurrent = choice; }
    bool IsCurrent(int entry) const;
    void Choose(int entry);

private:
    void SetTrigger(int image);

    QList<TEntry> FEntries;
    int FCurrent = 0;
    int FTriggerImage = -1;
};

// What the main window asks of a page that highlights (a browser page or an
// e-mail view) when a style or the eraser is chosen from the style menu.
enum TOxHighlighterMode { hlmIdle, hlmAutoHighlight, hlmAutoErase };

class IOxHighlightPage {
public:
    virtual ~IOxHighlightPage() = default;
    virtual TOxHighlighterMode HighlighterMode() = 0;
    // Busy applying its stored highlights after loading.
    virtual bool IsApplyingStoredHighlights() = 0;
    // One of its frames has a text selection.
    virtual bool HasTextSelection() = 0;
    virtual void SetDefaultStyle(int styleIndex) = 0;
    // The page's highlight action (highlights, or erases with the eraser).
    virtual void ExecuteHighlight() = 0;
    virtual void StopAutoMode() = 0;
    virtual void StartAutoHighlight() = 0;
    virtual void StartAutoErase() = 0;
};

// The main window's part of a choice in the style menu: both handlers take
// the style, and the browser page (else the e-mail view) acts on it.
class TOxHighlightStyleRouter {
public:
    // The handlers' current style (-1 the eraser).
    std::function<void(int styleIndex)> SetDocCurrentStyle;
    std::function<void(int styleIndex)> SetEmailCurrentStyle;
    // The browser page holding the focus, else that of the main page area;
    // the same for the e-mail view. Null when there is none.
    std::function<IOxHighlightPage*()> BrowserPage;
    std::function<IOxHighlightPage*()> EmailView;

    void StyleChosen(int styleIndex);
    void EraserChosen();

    // On activating the window: the image of the highlight buttons for the
    // menu's current choice: the style image when it names an existing
    // style, the eraser's for -1, nothing (no change) otherwise.
    static std::optional<int> ButtonImage(int choice, int styleCount, int styleImage, int eraserImage);

private:
    void SetCurrent(int styleIndex);
    IOxHighlightPage* Target();
};
