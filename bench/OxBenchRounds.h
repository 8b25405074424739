#pragma once

// Rounds of fresh processes with the sides in turn. This guest runs at two
// speeds for stretches of seconds: a program measured once and its floor
// once, one after the other, puts a change of speed between the two into the
// ratio, for or against the program. So each round runs every side once, each
// in a process of its own, in the given order in even rounds and the reverse
// in odd ones (program, floor; floor, program; ...), and the ratio is the
// rounds' summed program time over their summed floor time, printed with the
// least and most of the rounds' own ratios: neither the best round nor a
// median alone.
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// Rounds unless "--rounds N" says otherwise: an even count puts each side
// first as often as second; fewer than three says little of the spread.
inline constexpr int OxDefaultBenchRounds = 4;

inline int OxBenchRoundsOption(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    return at < 0 ? OxDefaultBenchRounds : std::max(3, arguments.value(at + 1).toInt());
}

// The arguments without "--rounds N", for a parser that takes a bare number as the size.
inline QStringList OxWithoutRoundsOption(QStringList arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    if (at >= 0)
        arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
    return arguments;
}

// The sides of a round in their order: as given in even rounds, reversed in odd ones.
inline QStringList OxBenchRoundOrder(const QStringList& sides, int round)
{
    QStringList order = sides;
    if (round % 2 == 1)
        std::reverse(order.begin(), order.end());
    return order;
}

// Starts this program afresh with the arguments, its errors passed through;
// false when it failed, else its output's lines.
inline bool OxRunBenchSide(const QStringList& arguments, QList<QByteArray>& lines)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    lines = child.readAllStandardOutput().split('\n');
    return true;
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double OxMedian(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "12.3 (10.1-15.2)": the median, then the least and most.
inline QString OxSpreadText(const QList<double>& values, int decimals = 1)
{
    if (values.isEmpty())
        return QStringLiteral("none");
    return QStringLiteral("%1 (%2-%3)")
        .arg(OxMedian(values), 0, 'f', decimals)
        .arg(*std::min_element(values.cbegin(), values.cend()), 0, 'f', decimals)
        .arg(*std::max_element(values.cbegin(), values.cend()), 0, 'f', decimals);
}

// One figure of a program and its floor over the rounds.
class TOxRoundRatio {
public:
    // A round's program and floor amounts (time, or time an item).
    void Add(double program, double floor)
    {
        FProgram << program;
        FFloor << floor;
    }
    int Rounds() const { return int(FProgram.size()); }
    double Program(int round) const { return FProgram.value(round); }
    double Floor(int round) const { return FFloor.value(round); }
    double RoundRatio(int round) const { return FProgram.value(round) / std::max(FFloor.value(round), 1e-12); }
    double ProgramTotal() const { return Sum(FProgram); }
    double FloorTotal() const { return Sum(FFloor); }
    // The rounds' total over total.
    double Ratio() const { return ProgramTotal() / std::max(FloorTotal(), 1e-12); }
    // The middle of the rounds' own ratios, where one slow stretch on either side moves it least.
    double MedianRatio() const
    {
        QList<double> ratios;
        for (int round = 0; round < Rounds(); ++round)
            ratios << RoundRatio(round);
        return OxMedian(ratios);
    }
    double Least() const { return Extreme(false); }
    double Most() const { return Extreme(true); }
    // "2.41 (2.20-2.63)": the totals' ratio, then the rounds' least and most.
    QString Text(const QString& unit = {}) const
    {
        return QStringLiteral("%1%2 (%3-%4)")
            .arg(Ratio(), 0, 'f', 2)
            .arg(unit)
            .arg(Least(), 0, 'f', 2)
            .arg(Most(), 0, 'f', 2);
    }

private:
    static double Sum(const QList<double>& values)
    {
        double sum = 0;
        for (double value : values)
            sum += value;
        return sum;
    }
    double Extreme(bool most) const
    {
        if (FProgram.isEmpty())
            return 0;
        double extreme = RoundRatio(0);
        for (int round = 1; round < Rounds(); ++round)
            extreme = most ? std::max(extreme, RoundRatio(round)) : std::min(extreme, RoundRatio(round));
        return extreme;
    }

    QList<double> FProgram;
    QList<double> FFloor;
};
