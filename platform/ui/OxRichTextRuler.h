#pragma once

#include <QList>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <functional>

// The distance units a ruler shows.
enum TOxRulerUnit {
    ruInch,
    ruCm,
    ruMm,
    ruPica,
    ruPixel,
    ruPoint,
};

// A ruler over a rich-text editor: ticks in the chosen unit across the text
// width, the current paragraph's left and right margins and its tab stops.
// Dragging a margin or a tab moves it in every selected paragraph, a click
// on free ruler sets a tab there and dragging a tab off the ruler removes it;
// each change is one undo step of the editor.
class TOxRuler : public QWidget {
    Q_OBJECT

public:
    explicit TOxRuler(QWidget* parent = nullptr);

    void Attach(QTextEdit* editor);
    void SetTextWidth(int pixels);
    int TextWidth() const { return FTextWidth; }

    // An unknown unit shows centimetres.
    void SetUnit(int unit);
    TOxRulerUnit Unit() const { return FUnit; }
    // Pixels of one unit on this screen.
    qreal PixelsPerUnit() const;
    // A distance in pixels as a text in the unit ("2.5 cm").
    QString FormatDistance(qreal pixels) const;

    // The current paragraph's margins and tabs as the ruler shows them (pixels).
    qreal LeftMargin() const { return FLeft; }
    qreal RightMargin() const { return FRight; }
    QList<qreal> Tabs() const { return FTabs; }
    // Where the text's left edge lies in the ruler.
    int Origin() const;

    // Called for each change the ruler made to the editor (before it is made).
    std::function<void()> OnChanging;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum TDrag { dNone, dLeft, dRight, dTab };
    // Reads the current paragraph's margins and tabs.
    void Follow();
    // Writes margins and tabs into the selected paragraphs as one step.
    void Apply();
    // The ruler position rounded to an eighth of the unit (whole pixels for pixels).
    qreal Snap(qreal pixels) const;

    QPointer<QTextEdit> FEditor;
    int FTextWidth = 784;
    TOxRulerUnit FUnit = ruCm;
    qreal FLeft = 0;
    qreal FRight = 0;
    QList<qreal> FTabs;
    TDrag FDrag = dNone;
    int FDragTab = -1;
    bool FDragOff = false;
};
