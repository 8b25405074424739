#pragma once

#include <QList>
#include <QString>

#include <functional>

// A highlight style as the style menu shows it; colours are 0xAARRGGBB.
struct TOxHighlightStyle {
    int Index = 0;
    QString Caption;
    quint32 Color = 0xFFFFFF00;
    quint32 FontColor = 0xFF000000;
    bool Bold = false;
    bool Italic = false;
    // 0 none, 1 underline, 2 strike-out.
    int LineStyle = 0;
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
