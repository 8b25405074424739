#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QTimer;

// The slide of the new-version alert: in from below the work area, shown,
// out again. Times are tick counts in ms; Tick answers where the window goes.
class TOxAlertSlide {
public:
    enum TState { SlidingIn = 0, Shown = 1, SlidingOut = 2, Closed = 3 };
    static constexpr int TickInterval = 50;

    TOxAlertSlide(unsigned transitionMs, unsigned showMs, int height, int workAreaBottom)
        : FTransition(transitionMs), FShow(showMs), FHeight(height), FBottom(workAreaBottom)
    {
    }
    void Start(quint32 now);
    // Runs one timer tick: the new top (unchanged when nothing moves).
    int Tick(quint32 now, int currentTop);
    // The close button: slides out from where the window is, unless already out.
    void CloseClicked(quint32 now);
    TState State() const { return FState; }
    // The timer's interval after the last tick.
    unsigned Interval() const { return FInterval; }
    // Top of the window before it starts: just below the work area.
    int InitialTop() const { return FBottom; }

private:
    unsigned FTransition;
    unsigned FShow;
    int FHeight;
    int FBottom;
    TState FState = SlidingIn;
    quint32 FStateStart = 0;
    unsigned FInterval = TickInterval;
};

// The path of a spiral move from start to target in n points.
QList<QPoint> ComputeSpiralPath(QPoint start, QPoint target, int points);

// Moves an object along a spiral path, one point per tick of its own timer.
// The move ends at its last point (onDone is raised) or when the object is
// destroyed (it is not).
void SpiralMove(QObject* control, QPoint start, QPoint target, unsigned durationMs, int steps,
    std::function<void(QPoint)> moveTo, std::function<void()> onDone);
// How many moves are running (for tests).
int SpiralMovesRunning();

// The team text of the about box: a comma text of entries, name=role or
// name=role|detail or a bare name, each set off by line breaks.
QString FormatTeamValue(const QString& value);
QString FormatTeamText(const QString& team);
// Splits a comma text: entries apart by commas or blanks, quoted entries may
// hold both (a doubled quote is one quote).
QStringList SplitCommaText(const QString& text);

// The hidden word of the about box, typed into its read-only statistics box.
class TOxHiddenWord {
public:
    static constexpr char Word[] = "vodudiv";
    // Answers true when the word is complete (the typed text then starts over).
    bool KeyPressed(QChar key);
    const QString& Typed() const { return FTyped; }

private:
    QString FTyped;
};

// The content-item count of the about box: the sum over the repositories,
// a repository whose count fails adds nothing.
qint64 SumContentItems(const QList<std::function<qint64()>>& counters);

// Paste special: with exactly one entry that entry is preselected.
int PasteSpecialInitialSelection(int entryCount, int currentSelection);

// The n-th selected entry of a list, counting selected entries in list order.
// Raises EListError naming n when fewer are selected.
QString SelectedString(const QStringList& entries, const QList<bool>& selected, int n);

// Heights of the error details dialog.
struct TOxExceptionInfoLayout {
    static constexpr int MaxDetailsHeight = 200;
    // The details area for that many lines of that height; scrolls when capped.
    static int DetailsHeight(int lineHeight, int lineCount, bool* scrolls = nullptr);
};

// The tips of the day, read from the tips file, and which one shows.
struct TOxTip {
    qint32 Id = 0;
    QString Text;
};

class TOxTipList {
public:
    // Clears and reads the file; raises EOxException with the reason on a
    // missing or malformed file (tips read before the fault stay).
    void Load(const QString& path);
    int Count() const { return int(FTips.size()); }
    const TOxTip& Tip(int index) const { return FTips.at(index); }
    int Index() const { return FIndex; }
    // Clamps into the list (below 0 the last, past the end the first); false
    // with no tips.
    bool Show(int index);
    bool Next() { return Show(FIndex + 1 >= Count() ? 0 : FIndex + 1); }
    bool Previous() { return Show(FIndex - 1 < 0 ? Count() - 1 : FIndex - 1); }
    // The page of a tip with its base address.
    static QString PageHtml(const QString& baseUrl, const QString& tipText);
    // "TipTimeout" as seconds: 30 when it is no integer.
    static int TimeoutFromSetting(const QString& value);
    // "ShowTipOfDayOnStartup": the box "Do not show tip on startup" is checked
    // exactly for "False" in any case; a missing value shows tips.
    static bool NoStartupTipFromSetting(const QString& value);
    static QString StartupTipSetting(bool noStartupTip);

private:
    QList<TOxTip> FTips;
    int FIndex = 0;
};
