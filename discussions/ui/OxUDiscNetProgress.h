#pragma once

#include <QString>

#include <functional>

class QWidget;
class TOxNNTP;

// Runs work that talks to a news server over the connection inside the
// progress dialog: the dialog comes into view once the work has lasted
// ShowDelayMs, shows the lines and bytes of the reply being read, and its
// Cancel (or the program's termination) stops that reply, which raises
// EOxNNTPCancelled in the work. The work's exception comes out here once the
// dialog has closed. The connection's progress receiver is the caller's
// again afterwards.
void OxDiscRunNetwork(QWidget* owner, const QString& title, TOxNNTP& connection, const std::function<void()>& work);

// How long work runs before the dialog shows.
inline constexpr int OxDiscNetShowDelayMs = 700;

// The progress line of a reply: lines of expected (or lines) and the size read.
QString OxDiscReplyProgressText(qint64 lines, qint64 expected, qint64 bytes);
