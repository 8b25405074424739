/*
 * Works out what several small dialogs show and where their windows move, while the callers keep
 * the widgets: they pass in ticks, keys, lists and callbacks and get back positions, texts or
 * answers. The alert slide needs Start before its first Tick, and its State and Interval read
 * again after each one. SpiralMove walks the points of ComputeSpiralPath by timer and counts
 * itself in RunningMoves. FormatTeamText cuts its text with SplitCommaText and lays out each role
 * with FormatTeamValue. After Load has read the tips, Show alone moves the current index.
 */
#include "OxUShellDialogRules.h"

#include "OxUExceptions.h"
#include "OxUToolsText.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <memory>

void TOxAlertSlide::Start(quint32 now)
{
    FState = SlidingIn;
    FStateStart = now;
    FInterval = TickInterval;
}

int TOxAlertSlide::Tick(quint32 now, int currentTop)
{
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 gives 16.
    const quint32 elapsed = now - FStateStart;
    // A transition of 0 must not divide; the elapsed tests below then fail at once and the state
    // moves on.
    const double share = FTransition == 0 ? 1.0 : double(elapsed) / double(FTransition);
    switch (FState) {
    case SlidingIn:
        // With bottom 800, height 100 and a transition of 1000 ms, 500 ms give 800 - 50 = 750.
        // Sliding out runs back from 700 to 800.
        if (elapsed < FTransition)
            return FBottom - int(std::trunc(share * FHeight));
        FState = Shown;
        FStateStart = now;
        FInterval = FShow;
        return FBottom - FHeight;
    case Shown:
        // This tick comes when the show time is over and only starts the slide; the window first
        // moves one TickInterval later.
        FState = SlidingOut;
        FStateStart = now;
        FInterval = TickInterval;
        return currentTop;
    case SlidingOut:
        if (elapsed < FTransition)
            return FBottom + int(std::trunc(share * FHeight)) - FHeight;
        FState = Closed;
        return currentTop;
    case Closed:
        break;
    }
    return currentTop;
}

void TOxAlertSlide::CloseClicked(quint32 now)
{
    // A click while the window already slides out must not restart that slide.
    if (FState != SlidingIn && FState != Shown)
        return;
    FState = SlidingOut;
    FStateStart = now;
    FInterval = TickInterval;
}

QList<QPoint> ComputeSpiralPath(QPoint start, QPoint target, int points)
{
    QList<QPoint> path;
    if (points <= 0)
        return path;
    const qint32 dx = target.x() - start.x();
    const qint32 dy = target.y() - start.y();
    const int d = int(std::trunc(std::sqrt(double(qint32(dx * dx + dy * dy)))));
    // Filled with the target first, so the early return below still hands back the full number of
    // points.
    path.resize(points, target);
    // The path is not defined for a target at the start or one too close for
    // its arcs; the control then goes straight to the target.
    if (d == 0 || points < 2)
        return path;
    const int r = std::max(d / 3, 100);
    const int k = r / d;
    const QPoint centre(start.x() - k * dx, start.y() - k * dx);
    double a = -std::asin(double(dy) / d);
    // The first arc gets half the points, pi / h apart: 10 points give h = 5 and 36 degrees a
    // step, and the loop fills points 1 to 4. With 2 or 3 points h is 1, the loop does not run and
    // m stays 0.
    const int h = points / 2;
    const double step = h == 0 ? 0.0 : M_PI / h;
    path[0] = start;
    int m = 0;
    for (int i = 1; i <= h - 1 && i < points; ++i) {
        path[i] = QPoint(int(std::trunc(std::cos(a) * r)) + centre.x(), centre.y() - int(std::trunc(std::sin(a) * r)));
        a += step;
        m = i;
    }
    // The second arc circles the start with radius d and takes up at the height where the first
    // one ended. asin has no result outside -1 to 1, so the rest of the path then is the target
    // itself.
    const double ratio = double(path[m].y() - start.y()) / d;
    if (ratio < -1.0 || ratio > 1.0) {
        for (int i = m + 1; i < points; ++i)
            path[i] = target;
        return path;
    }
    a = std::asin(ratio) + M_PI;
    for (int i = m + 1; i <= points - 1; ++i) {
        path[i] = QPoint(int(std::trunc(std::cos(a) * d)) + start.x(), start.y() - int(std::trunc(std::sin(a) * d)));
        a += step;
    }
    // The arc need not end exactly on the target, so the last point is set to it.
    path[points - 1] = target;
    return path;
}

namespace {

int RunningMoves = 0;

} // namespace

void SpiralMove(QObject* control, QPoint start, QPoint target, unsigned durationMs, int steps,
    std::function<void(QPoint)> moveTo, std::function<void()> onDone)
{
    if (!control || steps <= 0)
        return;
    auto* timer = new QTimer(control); // dies with the control: the move ends unannounced
    // Whole milliseconds: 500 ms in 30 steps tick every 16 ms.
    timer->setInterval(int(durationMs / unsigned(steps)));
    auto path = std::make_shared<QList<QPoint>>(ComputeSpiralPath(start, target, steps));
    auto index = std::make_shared<int>(0);
    ++RunningMoves;
    // Tied to the timer's destruction, the count also drops when the control dies in mid-move.
    // After a finished move it drops only once the event loop has deleted the timer.
    QObject::connect(timer, &QObject::destroyed, [] { --RunningMoves; });
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path, index, moveTo, onDone] {
        // Counted up before use, so point 0 is never passed to moveTo: 30 steps make 29 moves, and
        // the 30th tick ends the move.
        ++*index;
        if (*index < path->size()) {
            if (moveTo)
                moveTo(path->at(*index));
            return;
        }
        // Stopped before onDone, since deleteLater acts only later and an event loop run by onDone
        // would tick again.
        timer->stop();
        timer->deleteLater();
        if (onDone)
            onDone();
    });
    timer->start();
}

int SpiralMovesRunning()
{
    return RunningMoves;
}

// Blanks are all characters up to code 32. The text a, "b,c" d gives a | b,c | d, and a,,b gives
// an empty entry in the middle, while a comma at the end adds none. A quote that is never closed
// runs to the end of the text.
QStringList SplitCommaText(const QString& text)
{
    QStringList entries;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    auto skipBlanks = [&] {
        while (pos < size && text[pos].unicode() <= 32)
            ++pos;
    };
    skipBlanks();
    while (pos < size) {
        QString entry;
        if (text[pos] == u'"') {
            ++pos;
            while (pos < size) {
                if (text[pos] == u'"') {
                    if (pos + 1 < size && text[pos + 1] == u'"') {
                        entry += u'"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                entry += text[pos++];
            }
        } else {
            while (pos < size && text[pos].unicode() > 32 && text[pos] != u',')
                entry += text[pos++];
        }
        entries.append(entry);
        skipBlanks();
        if (pos < size && text[pos] == u',') {
            ++pos;
            skipBlanks();
        }
    }
    return entries;
}

// "Lead|Berlin" becomes " - Lead", a line break and "Berlin", to follow the name on its line; a
// plain "Lead" goes on a line of its own.
QString FormatTeamValue(const QString& value)
{
    const qsizetype bar = value.indexOf(u'|');
    if (bar >= 0)
        return QStringLiteral(" - ") + value.left(bar) + QStringLiteral("\r\n") + value.mid(bar + 1);
    return QStringLiteral("\r\n") + value;
}

QString FormatTeamText(const QString& team)
{
    const QStringList entries = SplitCommaText(team);
    QString result;
    for (const QString& entry : entries) {
        QString shown = entry;
        const qsizetype equals = entry.indexOf(u'=');
        if (equals >= 0) {
            const QString name = entry.left(equals);
            // The value is looked up by name, so a repeated name shows the first value.
            QString value;
            for (const QString& other : entries)
                if (other.indexOf(u'=') == equals && other.left(equals) == name) {
                    value = other.mid(equals + 1);
                    break;
                }
            shown = name + FormatTeamValue(value);
        }
        result += QStringLiteral("\r\n") + shown + QStringLiteral("\r\n");
    }
    return result;
}

// Compares everything typed since the last clearing, not just its end: after a wrong key the word
// is not found until Backspace (8) removes it or Escape (27) clears the text.
bool TOxHiddenWord::KeyPressed(QChar key)
{
    if (key.unicode() == 27) {
        FTyped.clear();
        return false;
    }
    if (key.unicode() == 8) {
        FTyped.chop(1);
        return false;
    }
    FTyped += key;
    if (FTyped == QLatin1String(Word)) {
        FTyped.clear();
        return true;
    }
    return false;
}

qint64 SumContentItems(const QList<std::function<qint64()>>& counters)
{
    qint64 sum = 0;
    for (const auto& counter : counters) {
        // Caught for each counter, so one failure leaves the sum so far and the later counters
        // still run.
        try {
            sum += counter();
        } catch (...) {
            // A repository that cannot be counted is left out.
        }
    }
    return sum;
}

int PasteSpecialInitialSelection(int entryCount, int currentSelection)
{
    if (currentSelection < 0 && entryCount == 1)
        return 0;
    return currentSelection;
}

// n counts from 0: with a, b, c and only b and c selected, n = 1 gives c. A negative n matches
// nothing and raises too.
QString SelectedString(const QStringList& entries, const QList<bool>& selected, int n)
{
    int seen = 0;
    for (qsizetype i = 0; i < entries.size() && i < selected.size(); ++i) {
        if (!selected[i])
            continue;
        if (seen == n)
            return entries[i];
        ++seen;
    }
    throw EListError(QStringLiteral("TFormStringSelection.GetSelection Error: Selection Index out of range \"%1\"").arg(n));
}

// Adds 16 to the lines: 11 lines of 16 make 192, while 12 make 208, are cut to 200 and scroll.
// Exactly 200 does not scroll.
int TOxExceptionInfoLayout::DetailsHeight(int lineHeight, int lineCount, bool* scrolls)
{
    const int wanted = lineHeight * lineCount + 16;
    if (scrolls)
        *scrolls = wanted > MaxDetailsHeight;
    return std::min(wanted, MaxDetailsHeight);
}

#include <QFile>
#include <QXmlStreamReader>

void TOxTipList::Load(const QString& path)
{
    FTips.clear();
    FIndex = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EOxException(QStringLiteral("Cannot open the tips file %1: %2").arg(path, file.errorString()));
    QXmlStreamReader reader(&file);
    if (!reader.readNextStartElement())
        throw EOxException(QStringLiteral("The tips file %1 is not XML: %2").arg(path, reader.errorString()));
    // The root's children are taken as tips whatever their names. The loop ends at the root's end
    // and on an error alike, so the error is checked after it.
    while (reader.readNextStartElement()) {
        TOxTip tip;
        bool ok = false;
        // A missing or non-numeric id leaves the tip's Id at 0.
        const qint32 id = reader.attributes().value(QLatin1String("id")).toInt(&ok);
        if (ok)
            tip.Id = id;
        // An element inside a tip is an error, so markup in a tip has to be escaped in the file.
        tip.Text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (reader.hasError())
            break;
        FTips.append(tip);
    }
    if (reader.hasError())
        throw EOxException(QStringLiteral("The tips file %1 is malformed at line %2: %3")
                               .arg(path)
                               .arg(reader.lineNumber())
                               .arg(reader.errorString()));
}

bool TOxTipList::Show(int index)
{
    // Without tips the wrap below would set the index to -1.
    if (FTips.isEmpty())
        return false;
    FIndex = index < 0 ? Count() - 1 : (index >= Count() ? 0 : index);
    return true;
}

// The address is escaped because it stands in an attribute; the tip goes in as it is, so its
// markup takes effect. One arg call fills both places, so a %1F in the address is not taken for a
// placeholder.
QString TOxTipList::PageHtml(const QString& baseUrl, const QString& tipText)
{
    return QStringLiteral("<html><head><base href=\"%1\" /></head><body>%2</body></html>").arg(baseUrl.toHtmlEscaped(), tipText);
}

// Blanks around the number are allowed, and 0 or a negative number is returned as it stands.
int TOxTipList::TimeoutFromSetting(const QString& value)
{
    bool ok = false;
    const int seconds = value.trimmed().toInt(&ok);
    return ok ? seconds : 30;
}

bool TOxTipList::NoStartupTipFromSetting(const QString& value)
{
    return value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

// The setting says whether tips show, the box that they do not, so the value is inverted here and
// again in NoStartupTipFromSetting.
QString TOxTipList::StartupTipSetting(bool noStartupTip)
{
    return noStartupTip ? QStringLiteral("False") : QStringLiteral("True");
}
